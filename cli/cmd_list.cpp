// kvnisp list: the HID interfaces the library's discovery finds.
#include "chip_selection.h"
#include "command_options.h"
#include "command_output.h"
#include "commands.h"
#include "device_search.h"
#include "diagnostics.h"
#include "exit_status.h"
#include "flash_report.h"
#include "products.h"
#include "help_texts.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace kvnisp {
namespace {

// Appends one JSON object (path, ids as "vvvv:pppp", and the strerror text) for each node of the
// probe whose open failed with a permission error; nodes that opened or failed for another reason
// are left out. It only appends, so calling it for each probe gathers every pair's refused nodes
// into one list.
void AddDeniedNodes(const PairProbe &probe, std::vector<JsonObject> &denied) {
  for (const HidrawNode &node : probe.nodes) {
    if (!IsPermissionError(node.openError)) continue;
    JsonObject item;
    item.Add("path", node.devicePath).Add("ids", FormatIds(node.vendorId, node.productId)).Add("error", std::strerror(node.openError));
    denied.push_back(std::move(item));
  }
}

}  // namespace

// Probes each candidate id pair once, with no waiting or retry, prints the pair counts and
// numbered product rows, and returns success, kExitPermission or kExitNoDevice. Usage errors and
// the chip choice are settled before any device is touched.
int RunList(std::span<const std::string> words) {
  auto parsed = ParseListOptions(words);
  if (auto *error = std::get_if<OptionError>(&parsed)) return ReportUsageError("list", error->message, words);
  const ListOptions &options = std::get<ListOptions>(parsed);
  if (options.common.help) {
    std::fputs(ListHelp().c_str(), stdout);
    return kExitSuccess;
  }
  CommandOutput out("list", options.common.json, options.common.quiet);
  out.SetVerbose(options.common.verbose);
  std::string error;
  std::optional<SelectedChip> chip = SelectChip(options.common.chip, error);
  if (!chip) return ReportUsageError("list", error, words);

  // ReadCommon sets both ids or neither, so one test suffices; with no ids the pairs are the
  // product's own and get "(user firmware)" or "(boot loader)" labels.
  const bool productDefaults = !options.common.vendorId;
  // One byte more than the chip's reportLength; e.g. a reportLength of 64 is shown as 65-byte
  // feature reports, the same figure the diagnostics print.
  const int reportBytes = chip->facts->reportLength + 1;
  const std::vector<IdPair> pairs = CandidateIds(options.common);
  std::vector<PairProbe> probes;
  for (const IdPair &ids : pairs) probes.push_back(ProbeWithLibrary(ids));
  const std::vector<Product> products = NumberProducts(probes, true);
  if (out.verbose()) {
    // All hidraw nodes are scanned again here, not only those with the wanted ids, so the verbose
    // lines also explain why foreign nodes were skipped.
    for (const std::string &line : ExplainHidrawNodes(ScanAllHidrawNodes(), pairs, products, *chip)) out.Step(line);
  }

  const PairProbe *deniedProbe = nullptr;
  for (const PairProbe &probe : probes) {
    // Only the first probe with a refused node is kept; it supplies the permission message.
    if (deniedProbe == nullptr && probe.HasDeniedNode()) deniedProbe = &probe;
    if (!out.quiet()) {
      // Under --quiet the per-pair count lines are dropped, but the product rows below are still
      // printed, since Result only drops lines under --json.
      std::string count = std::to_string(probe.libraryCount) + (probe.libraryCount == 1 ? " interface" : " interfaces");
      out.Result(DescribePair(probe.ids, productDefaults) + ": " + count + " for " + chip->name + " (" +
                 std::to_string(reportBytes) + "-byte feature reports)");
    }
  }
  for (const Product &product : products) out.Result(ProductLine(product, productDefaults, reportBytes));

  int status = kExitSuccess;
  std::string message;
  // A refused node outranks an empty list, and when products were listed with no refusal the
  // status stays success with no message.
  if (deniedProbe != nullptr) {
    status = kExitPermission;
    message = PermissionMessage(*deniedProbe);
  } else if (products.empty()) {
    status = kExitNoDevice;
    message = NotFoundMessage(probes, *chip);
  }
  // A refused node decides the status even beside listed rows: flash would
  // refuse it too, and the rules file is the cure in both cases.
  if (!message.empty()) out.Error(message);

  if (out.json()) {
    std::vector<JsonObject> devices;
    for (const Product &product : products) {
      devices.push_back(ProductJson(product, productDefaults).Add("reportBytes", reportBytes));
    }
    std::vector<JsonObject> denied;
    // Unlike the message, the JSON lists refused nodes from every probe, not only the first.
    for (const PairProbe &probe : probes) AddDeniedNodes(probe, denied);
    JsonObject object;
    object.Add("command", "list")
        .Add("chip", chip->name)
        .Add("reportBytes", reportBytes)
        .Add("devices", devices)
        .Add("deniedNodes", denied)
        .Add("status", ExitStatusWord(status))
        .Add("exitStatus", status);
    if (!message.empty()) object.Add("message", message);
    out.Json(object);
  }
  return status;
}

}  // namespace kvnisp
