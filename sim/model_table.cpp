/*
 * Keeps the fixed list of model rows. Option parsing looks a model up by name, then asks the row
 * whether a key is one of its own. Rows are returned in table order.
 */
#include "model_table.h"

#include <iterator>

#include "echo_model.h"
#include "product_model.h"
#include "scripted_model.h"

namespace kvn::sim {
namespace {

// echo has an empty key list, so it takes only framework keys. Only product supplies a
// defaultReport; the other rows leave it nullptr.
const ModelEntry kModelTable[] = {
    {"echo", "", "answers every get-feature with the data of the last set-feature", MakeEchoModel},
    {"scripted", "answers loop",
     "answers get-features from answers=HEX[+HEX...] in turn (loop=1 starts over), then stalls",
     MakeScriptedModel},
    {"product", "chip mode version variant codeoption security password entry erasems busy fill fault",
     "the product: user firmware and its chip's boot loader with its own flash (sim/product_model.h, "
     "sim/vrel_product_model.h)",
     MakeProductModel, ProductReportKind},
};

}  // namespace

std::span<const ModelEntry> ModelTable() { return kModelTable; }

const ModelEntry *FindModel(std::string_view name) {
  for (const ModelEntry &entry : kModelTable) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// The walk splits at each single space; empty words from doubled or edge spaces are skipped, so an
// empty key never matches. For "answers loop", the key "loop" is found at the second word.
bool ModelTakesKey(const ModelEntry &entry, std::string_view key) {
  std::string_view rest = entry.keys;
  while (!rest.empty()) {
    const std::size_t space = rest.find(' ');
    const std::string_view word = rest.substr(0, space);
    if (!word.empty() && word == key) return true;
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return false;
}

}  // namespace kvn::sim
