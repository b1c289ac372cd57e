/*
 * Builds the human texts that explain a device search: per-node verbose lines, a label for an id
 * pair, and the messages for a refused node and for no device found. Callers pass probes and
 * products already gathered, and these functions only read them and format strings, with ids
 * always shown as four hex digits each.
 */
#include "diagnostics.h"

#include "help_texts.h"

#include <cstring>

namespace kvnisp {
namespace {

// Joins the pairs' ids in order, with "or" before the last; e.g. three probes give "a, b or c",
// two give "a or b" and one gives just "a".
std::string JoinPairs(const std::vector<PairProbe> &probes) {
  std::string text;
  for (size_t i = 0; i < probes.size(); ++i) {
    if (i != 0) text += i + 1 == probes.size() ? " or " : ", ";
    text += FormatIds(probes[i].ids.vendorId, probes[i].ids.productId);
  }
  return text;
}

}  // namespace

// Gives one line per node, or a single "no hidraw node" line when the list is empty. The reason is
// chosen in a fixed order: ids not among the pairs, then a permission error on open, then a
// matching product, else the library did not list it for the chip.
std::vector<std::string> ExplainHidrawNodes(const std::vector<HidrawNode> &nodes, const std::vector<IdPair> &pairs,
                                            const std::vector<Product> &products, const SelectedChip &chip) {
  std::vector<std::string> lines;
  if (nodes.empty()) lines.push_back("no hidraw node on this machine");
  for (const HidrawNode &node : nodes) {
    std::string line = node.devicePath + " (" + FormatIds(node.vendorId, node.productId) + ", " + node.libraryName + "): ";
    bool idsWanted = false;
    for (const IdPair &ids : pairs) idsWanted = idsWanted || (ids.vendorId == node.vendorId && ids.productId == node.productId);
    const Product *kept = nullptr;
    for (const Product &product : products) {
      // Products are matched to nodes by library name only; if several share the name, the last
      // one's number is shown.
      if (product.libraryName == node.libraryName) kept = &product;
    }
    if (!idsWanted) {
      line += "skipped, not the ids looked for";
    } else if (IsPermissionError(node.openError)) {
      line += std::string("skipped, cannot be opened: ") + std::strerror(node.openError);
    } else if (kept != nullptr) {
      line += "kept as #" + std::to_string(kept->number);
    } else {
      line += "skipped, the library does not list it for " + chip.name + " (no " +
              std::to_string(chip.facts->reportLength + 1) + "-byte feature report without a report id)";
    }
    lines.push_back(line);
  }
  return lines;
}

std::string DescribePair(const IdPair &ids, bool productDefaults) {
  std::string text = FormatIds(ids.vendorId, ids.productId);
  if (productDefaults) text += ids.bootLoader ? " (boot loader)" : " (user firmware)";
  return text;
}

// Lists every refused node's path, but the error text comes from the last refused node; with no
// refused node the path list is empty and strerror(0) is used.
std::string PermissionMessage(const PairProbe &probe) {
  std::string paths;
  int error = 0;
  for (const HidrawNode &node : probe.nodes) {
    if (!IsPermissionError(node.openError)) continue;
    if (!paths.empty()) paths += ", ";
    paths += node.devicePath;
    error = node.openError;
  }
  return "a device with ids " + FormatIds(probe.ids.vendorId, probe.ids.productId) + " is present (" + paths +
         ") but cannot be opened: " + std::strerror(error) +
         ".\n"
         "This is a permission problem, not a missing device. Install the udev rules file\n"
         "60-kvnisp.rules as " +
         UdevRulesPath() +
         " (it is packaging/60-kvnisp.rules\n"
         "in the source tree), then reload the rules and replug the product:\n"
         "  sudo udevadm control --reload && sudo udevadm trigger";
}

// With no probes the message is short and names no ids. Otherwise each node that opened without
// error but was not kept is named, as those carry the ids yet lack the chip's report length.
std::string NotFoundMessage(const std::vector<PairProbe> &probes, const SelectedChip &chip) {
  if (probes.empty()) return "no matching device";
  std::string text = "no device found with ids " + JoinPairs(probes) + " for chip " + chip.name + " (" +
                     std::to_string(chip.facts->reportLength + 1) + "-byte feature reports)";
  for (const PairProbe &probe : probes) {
    for (const HidrawNode &node : probe.nodes) {
      if (node.openError != 0) continue;
      text += "\n" + node.devicePath + (node.hidName.empty() ? "" : " (" + node.hidName + ")") + " carries ids " +
              FormatIds(node.vendorId, node.productId) + " but has no feature report of that length; is --chip right?";
    }
  }
  return text;
}

}  // namespace kvnisp
