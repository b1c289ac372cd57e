/*
 * Turns the per-product results of a flash run into the final text lines, the JSON object and one
 * overall exit status. Upgraded is the shared test: a result counts only when its job started and
 * its status stayed 0. FlashJson writes the run-wide fields, then one object per product from
 * ProductJson with outcome, code and duration added, and then the listed devices when there are
 * any. Most keys without a value are written as null rather than left out.
 */
#include "text_format.h"
#include "flash_report.h"

#include "error_words.h"
#include "exit_status.h"

#include <cstdio>

namespace kvnisp {
namespace {

// Order matters: a started job with status 0 is "upgraded" before the abandoned flag is looked at;
// a started job that was not abandoned and has a nonzero status is "failed".
const char *Outcome(const ProductResult &result) {
  if (Upgraded(result)) return "upgraded";
  if (result.abandoned) return "abandoned";
  if (!result.started) return "not-started";
  return "failed";
}

// The three code keys always appear together, all null when no code is known.
void AddCode(JsonObject &object, std::optional<uint16_t> code) {
  if (code) {
    ErrorWords words = DescribeErrorCode(*code);
    object.Add("errorCode", static_cast<int>(*code)).Add("errorMeaning", words.meaning).Add("warning", words.warning);
  } else {
    object.AddNull("errorCode").AddNull("errorMeaning").AddNull("warning");
  }
}

void AddIds(JsonObject &object, const std::optional<IdPair> &ids, const char *bootKey) {
  if (ids) {
    object.Add("ids", FormatIds(ids->vendorId, ids->productId))
        .Add("vendorId", static_cast<int>(ids->vendorId))
        .Add("productId", static_cast<int>(ids->productId))
        .Add(bootKey, ids->bootLoader);
  } else {
    object.AddNull("ids").AddNull("vendorId").AddNull("productId").AddNull(bootKey);
  }
}

// An empty text is written as null, so an upgraded product's message key is null.
void AddText(JsonObject &object, const char *key, const std::string &text) {
  if (text.empty()) {
    object.AddNull(key);
  } else {
    object.Add(key, text);
  }
}

}  // namespace

bool Upgraded(const ProductResult &result) { return result.status == kExitSuccess && result.started; }

// Abandonment is searched over all results first, so it decides even when an earlier product
// failed; e.g. [failed 5, abandoned 130] gives 130.
int OverallStatus(const std::vector<ProductResult> &results) {
  for (const ProductResult &result : results) {
    if (result.abandoned) return result.status;
  }
  for (const ProductResult &result : results) {
    // A result that was not upgraded but carries status 0 gives 1, so it never counts as success.
    // An empty list falls through to 0.
    if (!Upgraded(result)) return result.status == kExitSuccess ? kExitOtherFailure : result.status;
  }
  return kExitSuccess;
}

std::string ResultLine(const ProductResult &result, const FlashSummary &summary) {
  std::string line = ProductLabel(result.product) + ": ";
  if (!Upgraded(result)) {
    line += result.message;
    if (result.duration) line += " (" + Seconds(*result.duration) + ")";
    return line;
  }
  // A missing duration prints as 0 s.
  line += "upgraded: code 0 (no error) in " + Seconds(result.duration.value_or(0.0));
  // With a protection level, the text says "written" when the word is known and "requested"
  // otherwise.
  if (summary.securityLevel > 0) {
    line += summary.protectionWord ? ", protection word 0x" + Hex4(*summary.protectionWord) + " (level " +
                                         std::to_string(summary.securityLevel) + ") written"
                                   : ", protection level " + std::to_string(summary.securityLevel) + " requested";
  }
  return line;
}

JsonObject ProductJson(const Product &product, bool productDefaults) {
  JsonObject object;
  object.Add("number", product.number);
  AddIds(object, product.ids, "bootLoader");
  AddText(object, "mode", ModeText(product.ids, productDefaults));
  object.Add("libraryName", product.libraryName).Add("libraryRow", product.libraryRow);
  // A product without a node uses an empty node, so every node key comes out null.
  const HidrawNode empty;
  const HidrawNode &node = product.node ? *product.node : empty;
  AddText(object, "node", node.devicePath);
  // The product text falls back to the hid name when the node's product string is empty.
  AddText(object, "product", node.product.empty() ? node.hidName : node.product);
  AddText(object, "manufacturer", node.manufacturer);
  AddText(object, "serial", node.serial);
  AddText(object, "port", node.port);
  return object;
}

JsonObject FlashJson(const FlashSummary &summary, const std::vector<ProductResult> &results, int status) {
  JsonObject object;
  object.Add("command", "flash").Add("status", ExitStatusWord(status)).Add("exitStatus", status);
  object.Add("chip", summary.chip).AddOptional("record", summary.record).Add("file", summary.file);
  if (summary.checksum) {
    object.Add("checksum", static_cast<int>(*summary.checksum)).Add("checksumHex", Hex4(*summary.checksum));
  } else {
    object.AddNull("checksum").AddNull("checksumHex");
  }
  object.Add("securityLevel", summary.securityLevel);
  // The protection word is shown only when a level above 0 was asked for.
  if (summary.protectionWord && summary.securityLevel > 0) {
    object.Add("protectionWord", "0x" + Hex4(*summary.protectionWord));
  } else {
    object.AddNull("protectionWord");
  }
  // With one product its ids, code and duration also stand at the top, as
  // scripts written for one product read them.
  const ProductResult *single = results.size() == 1 ? &results.front() : nullptr;
  // Only a single-product run puts its ids at the top; otherwise these keys are null.
  AddIds(object, single ? std::optional<IdPair>(single->product.ids) : std::nullopt, "bootLoaderIds");
  // With no results the run's own code is used. Otherwise the first product's code stands,
  // replaced by a later nonzero code only while the held one is 0; e.g. codes 0, 26, 5 give 26,
  // and codes absent, 0 give 0.
  std::optional<uint16_t> code = results.empty() ? summary.errorCode : std::nullopt;
  for (const ProductResult &result : results) {
    if (!code || (*code == 0 && result.errorCode && *result.errorCode != 0)) code = result.errorCode;
  }
  AddCode(object, code);
  if (summary.duration) {
    object.AddSeconds("durationSeconds", *summary.duration);
  } else {
    object.AddNull("durationSeconds");
  }
  std::vector<JsonObject> products;
  for (const ProductResult &result : results) {
    JsonObject item = ProductJson(result.product, summary.productDefaults);
    item.Add("outcome", Outcome(result)).Add("status", ExitStatusWord(result.status)).Add("exitStatus", result.status);
    AddCode(item, result.errorCode);
    if (result.duration) {
      item.AddSeconds("durationSeconds", *result.duration);
    } else {
      item.AddNull("durationSeconds");
    }
    AddText(item, "message", result.message);
    products.push_back(std::move(item));
  }
  object.Add("products", products);
  // The devices array appears only when products were listed without a choice.
  if (!summary.listed.empty()) {
    std::vector<JsonObject> devices;
    for (const Product &product : summary.listed) devices.push_back(ProductJson(product, summary.productDefaults));
    object.Add("devices", devices);
  }
  if (!summary.message.empty()) object.Add("message", summary.message);
  return object;
}

}  // namespace kvnisp
