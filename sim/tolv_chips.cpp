/*
 * Looks up a chip in kTolvChips by name, ignoring case; returns nullptr when none matches.
 */
#include "tolv_chips.h"

#include "hex_text.h"

namespace kvn::sim {

const TolvChip *FindTolvChip(std::string_view name) {
  for (const TolvChip &chip : kTolvChips) {
    if (EqualIgnoringCase(chip.name, name)) return &chip;
  }
  return nullptr;
}

}  // namespace kvn::sim
