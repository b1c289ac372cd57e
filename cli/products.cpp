/*
 * Builds the numbered list of products from the probe results and picks products from it.
 * NumberProducts flattens each PairProbe's library rows into Products numbered by list position.
 * It attaches the hidraw node whose libraryName equals the row's name. The label, identity and
 * listing formatters read those Products. ChooseProducts turns a Selection into positions in that
 * same list, so both must work on one list. RowNamed maps a device name back to a library row.
 */
#include "products.h"

#include <bit>
#include <cstdio>

namespace kvnisp {
namespace {

std::string Numbered(const char *format, unsigned value, size_t count) {
  char text[160];
  // The format receives the value, the count and the plural suffix, which is "s" unless count is
  // 1; text beyond 159 characters is cut.
  std::snprintf(text, sizeof text, format, value, count, count == 1 ? "" : "s");
  return text;
}

}  // namespace

std::vector<Product> NumberProducts(const std::vector<PairProbe> &probes, bool withRefusedPairs) {
  std::vector<Product> products;
  for (const PairProbe &probe : probes) {
    // A skipped pair contributes no rows, and numbering continues without a gap because number is
    // taken from the list size.
    if (probe.HasDeniedNode() && !withRefusedPairs) continue;
    for (size_t row = 0; row < probe.names.size(); ++row) {
      Product product;
      // number equals the product's position, so the positions ChooseProducts returns are the
      // numbers kvnisp list shows.
      product.number = static_cast<int>(products.size());
      product.ids = probe.ids;
      product.libraryRow = static_cast<int>(row);
      product.libraryName = probe.names[row];
      for (const HidrawNode &node : probe.nodes) {
        // When several nodes carry the same name, the last one wins.
        if (node.libraryName == product.libraryName) product.node = node;
      }
      products.push_back(std::move(product));
    }
  }
  return products;
}

std::string ProductLabel(const Product &product) {
  return "#" + std::to_string(product.number) + " " + (product.node ? product.node->devicePath : product.libraryName);
}

std::string ModeText(const IdPair &ids, bool productDefaults) {
  // Empty unless the ids are the product's defaults, so custom ids are not given a mode word.
  if (!productDefaults) return {};
  return ids.bootLoader ? "boot loader" : "user firmware";
}

std::string IdentityText(const Product &product) {
  std::string text;
  if (product.node) {
    const HidrawNode &node = *product.node;
    // The USB product string is preferred, then HID_NAME, then "?" when both are empty.
    std::string name = node.product.empty() ? node.hidName : node.product;
    text = "\"" + (name.empty() ? std::string("?") : name) + "\"";
    if (!node.manufacturer.empty()) text += " by \"" + node.manufacturer + "\"";
    text += ", serial " + (node.serial.empty() ? std::string("(none)") : node.serial);
    text += ", port " + (node.port.empty() ? std::string("(not USB)") : node.port);
  } else {
    text = "(no hidraw node carries this name)";
  }
  return text + ", " + product.libraryName;
}

std::string ProductLine(const Product &product, bool productDefaults, int reportBytes) {
  char head[96];
  // The head is cut at 95 characters by snprintf; %-2d and %-14s pad the columns so listing lines
  // align.
  std::snprintf(head, sizeof head, "#%-2d %-14s %s  %-13s %d-byte reports  ", product.number,
                ModeText(product.ids, productDefaults).c_str(),
                FormatIds(product.ids.vendorId, product.ids.productId).c_str(),
                product.node ? product.node->devicePath.c_str() : "-", reportBytes);
  return head + IdentityText(product);
}

bool MatchesKey(const Product &product, const std::string &key) {
  // An empty key never matches, so a product with no serial or port cannot be picked by an empty
  // --device.
  if (key.empty()) return false;
  if (key == product.libraryName) return true;
  if (!product.node) return false;
  const HidrawNode &node = *product.node;
  // Both node.devicePath and node.name are compared, so "/dev/hidraw3" and "hidraw3" name the same
  // product.
  return key == node.devicePath || key == node.name || key == node.serial || key == node.port;
}

ProductChoice ChooseProducts(const std::vector<Product> &products, const Selection &selection) {
  ProductChoice choice;
  const size_t count = products.size();
  // Only one kind of selection applies, in this order: --device, --all, --mask, --index, then the
  // default.
  if (!selection.devices.empty()) {
    for (const std::string &key : selection.devices) {
      std::vector<size_t> matches;
      for (size_t i = 0; i < count; ++i) {
        if (MatchesKey(products[i], key)) matches.push_back(i);
      }
      if (matches.empty()) {
        choice.error = "--device " + key + ": no product has this node, serial number, port or name";
        choice.unknownDevice = true;
        // The first key that names no product ends the choice with this error.
        return choice;
      }
      if (matches.size() > 1) {
        choice.error = "--device " + key + " names " + std::to_string(matches.size()) +
                       " products; choose by node or port instead";
        choice.ambiguous = true;
        choice.chosen.clear();
        return choice;
      }
      bool already = false;
      // Keys naming one product twice, e.g. "hidraw3" and "/dev/hidraw3", add it once, at the
      // place of its first mention.
      for (size_t chosen : choice.chosen) already = already || chosen == matches.front();
      if (!already) choice.chosen.push_back(matches.front());
    }
    return choice;
  }
  if (selection.all) {
    for (size_t i = 0; i < count; ++i) choice.chosen.push_back(i);
    return choice;
  }
  if (selection.mask) {
    // This is the index of the highest set bit: mask 0b101 has 29 leading zeros, giving 2, which
    // fails with 2 products and passes with 3. A zero mask gives 32 leading zeros, and the
    // subtraction wraps, so that mask is refused.
    const unsigned highest = 31u - static_cast<unsigned>(std::countl_zero(*selection.mask));
    if (highest >= count) {
      choice.error = Numbered("--mask selects product %u, but only %zu product%s match (numbered from 0)", highest, count);
      return choice;
    }
    for (size_t i = 0; i < count; ++i) {
      // Set bits are taken in ascending order, so chosen follows product numbering.
      if ((*selection.mask >> i) & 1u) choice.chosen.push_back(i);
    }
    return choice;
  }
  if (selection.index) {
    if (*selection.index >= count) {
      choice.error = Numbered("--index %u: only %zu product%s match (numbered from 0)", *selection.index, count);
      return choice;
    }
    choice.chosen.push_back(*selection.index);
    return choice;
  }
  // With no selection given, several products are ambiguous, one is chosen by itself, and none
  // leaves chosen empty without an error.
  if (count > 1) {
    choice.error = std::to_string(count) +
                   " products match; choose with --device, --index or --mask, or program every one with --all";
    choice.ambiguous = true;
    return choice;
  }
  if (count == 1) choice.chosen.push_back(0);
  return choice;
}

std::optional<int> RowNamed(const std::vector<std::string> &names, const std::string &name) {
  for (size_t row = 0; row < names.size(); ++row) {
    // The first row carrying the name wins.
    if (names[row] == name) return static_cast<int>(row);
  }
  return std::nullopt;
}

}  // namespace kvnisp
