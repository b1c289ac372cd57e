#include "vrel_chips.h"

#include <algorithm>

#include "hex_text.h"

namespace kvn::sim {
namespace {

// The boot loaders' own first bytes: a jump into the boot loader and the
// interrupt vectors it forwards.
constexpr std::array<uint8_t, 16> kBootA = {0x04, 0x28, 0x4A, 0x00, 0x00, 0x00, 0x00, 0x00,
                                            0x09, 0x00, 0x0A, 0x00, 0x0B, 0x00, 0x0C, 0x00};
constexpr std::array<uint8_t, 16> kBootB = {0x10, 0x2F, 0x46, 0x00, 0x00, 0x00, 0x00, 0x00,
                                            0x21, 0x00, 0x22, 0x00, 0x23, 0x00, 0x24, 0x00};
constexpr std::array<uint8_t, 16> kBootC = {0x20, 0x3F, 0x5F, 0x00, 0x00, 0x00, 0x00, 0x00,
                                            0x31, 0x00, 0x12, 0x00, 0x13, 0x00, 0x14, 0x00};
constexpr std::array<uint8_t, 16> kBootD = {0x08, 0x18, 0x3B, 0x00, 0x00, 0x00, 0x00, 0x00,
                                            0x0B, 0x00, 0x0C, 0x00, 0x0D, 0x00, 0x0E, 0x00};

// Bytes 0-1 are the chip's own trim values; byte 6 holds the crystal and
// the security bits, all set (not protected).
constexpr std::array<uint8_t, 8> kRegisterOption = {0xC3, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

constexpr VrelChip kChips[] = {
    {"Vrel-27 Vrel-28 Vrel-29 Vrel-30 Vrel-31 Vrel-32", {0x00, 0x01}, 8, 0x5000, {0x4000, 0x3F00}, 16, kBootA,
     VrelOptionKind::Register, kRegisterOption, 1000, 400},
    {"Vrel-24 Vrel-25 Vrel-26", {0x00, 0x02}, 8, 0x2800, {0x1F00, 0x1E00}, 16, kBootB, VrelOptionKind::Register,
     kRegisterOption, 700, 400},
    {"Vrel-21 Vrel-22 Vrel-23", {0x00, 0x03}, 8, 0x6000, {0x5000, 0x5000}, 16, kBootC, VrelOptionKind::Register,
     kRegisterOption, 2000, 400},
    {"Vrel-15 Vrel-16 Vrel-17 Vrel-18 Vrel-19 Vrel-20", {0x00, 0x04}, 8, 0x5000, {0x3F00, 0x3F00}, 16, kBootA,
     VrelOptionKind::Register, kRegisterOption, 1000, 400},
    {"Vrel-11 Vrel-12 Vrel-13 Vrel-14", {0x00, 0x05}, 8, 0x2800, {0x1E00, 0x1E00}, 16, kBootB,
     VrelOptionKind::Register, kRegisterOption, 700, 400},
    {"Vrel-10", {0x00, 0x06}, 8, 0x6000, {0x5000, 0x5000}, 16, kBootC, VrelOptionKind::Register, kRegisterOption,
     2000, 400},
    {"Vrel-08", {0x00, 0x08}, 8, 0x2800, {0x1E00, 0x1E00}, 16, kBootB, VrelOptionKind::Register, kRegisterOption,
     700, 400},
    {"Vrel-07", {0x00, 0x09}, 8, 0x2000, {0x1A00, 0x1A00}, 16, kBootD, VrelOptionKind::Register, kRegisterOption,
     700, 400},
};

}  // namespace

std::span<const VrelChip> VrelChips() { return kChips; }

const VrelChip *FindVrelChip(std::string_view name) {
  for (const VrelChip &chip : kChips) {
    std::string_view rest = chip.names;
    while (!rest.empty()) {
      const std::size_t space = rest.find(' ');
      if (EqualIgnoringCase(rest.substr(0, space), name)) return &chip;
      if (space == std::string_view::npos) break;
      rest.remove_prefix(space + 1);
    }
  }
  return nullptr;
}

std::string_view VrelChipName(const VrelChip &chip) { return chip.names.substr(0, chip.names.find(' ')); }

uint32_t VrelProgramBytes(const VrelChip &chip, uint8_t variant) {
  return chip.programBytes[variant == 1 ? 1 : 0];
}

}  // namespace kvn::sim
