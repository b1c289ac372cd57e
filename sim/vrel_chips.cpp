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
constexpr std::array<uint8_t, 16> kBootE = {0x40, 0x3A, 0x85, 0x00, 0x3B, 0x00, 0x00, 0x00};  // 8 bytes
constexpr std::array<uint8_t, 16> kBootF = {0x00, 0x3C, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x00,
                                            0x18, 0x00, 0x19, 0x00, 0x1A, 0x00, 0x1B, 0x00};
constexpr std::array<uint8_t, 16> kBootG = {0x00, 0x3D, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00,
                                            0x28, 0x00, 0x29, 0x00, 0x2A, 0x00, 0x2B, 0x00};

// Code options as delivered. Register: bytes 0-1 are the chip's own trim
// values; byte 6 holds the crystal and the security bits, all set (not
// protected). PageTail: trim values the boot loader keeps in bytes 0-7, 10
// and bits of 11; byte 14 holds the security bit (bit 1, set) and further
// option bits. Block: bit 0 of byte 31 clear.
constexpr std::array<uint8_t, 32> kRegister = {0xC3, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::array<uint8_t, 32> kPageTail = {0x9C, 0x3E, 0x71, 0x0F, 0x55, 0x2D, 0xFF, 0xFF,
                                               0xFF, 0xFF, 0x6B, 0x5A, 0xFF, 0xFF, 0xA6, 0xFF};
constexpr std::array<uint8_t, 32> kBlock = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3C, 0xA5, 0xFF, 0xFE};

constexpr auto kDirect = VrelCommandSet::Direct;
constexpr auto kPolled = VrelCommandSet::Polled;
constexpr auto kRegisterOption = VrelOptionKind::Register;
constexpr auto kPageTailOption = VrelOptionKind::PageTail;
constexpr auto kBlockOption = VrelOptionKind::Block;

// names, id, report bytes, commands, flash, program area per variant, boot
// bytes, option kind, option at power-on, option page word, option bit
// delay, program erases, chip-6 entry, erase ms, write us
constexpr VrelChip kChips[] = {
    {"Vrel-27 Vrel-28 Vrel-29 Vrel-30 Vrel-31 Vrel-32", {0x00, 0x01}, 8, kDirect, 0x5000, {0x4000, 0x3F00}, 16,
     kBootA, kRegisterOption, kRegister, 0, 0, false, false, 1000, 400},
    {"Vrel-24 Vrel-25 Vrel-26", {0x00, 0x02}, 8, kDirect, 0x2800, {0x1F00, 0x1E00}, 16, kBootB, kRegisterOption,
     kRegister, 0, 0, false, false, 700, 400},
    {"Vrel-21 Vrel-22 Vrel-23", {0x00, 0x03}, 8, kDirect, 0x6000, {0x5000, 0x5000}, 16, kBootC, kRegisterOption,
     kRegister, 0, 0, false, false, 2000, 400},
    {"Vrel-15 Vrel-16 Vrel-17 Vrel-18 Vrel-19 Vrel-20", {0x00, 0x04}, 8, kDirect, 0x5000, {0x3F00, 0x3F00}, 16,
     kBootA, kRegisterOption, kRegister, 0, 0, false, false, 1000, 400},
    {"Vrel-11 Vrel-12 Vrel-13 Vrel-14", {0x00, 0x05}, 8, kDirect, 0x2800, {0x1E00, 0x1E00}, 16, kBootB,
     kRegisterOption, kRegister, 0, 0, false, false, 700, 400},
    {"Vrel-10", {0x00, 0x06}, 8, kDirect, 0x6000, {0x5000, 0x5000}, 16, kBootC, kRegisterOption, kRegister, 0, 0,
     false, false, 2000, 400},
    {"Vrel-09", {0x00, 0x07}, 8, kPolled, 0x8000, {0x7400, 0x7400}, 8, kBootE, kRegisterOption, kRegister, 0, 0,
     false, true, 2500, 400},
    {"Vrel-08", {0x00, 0x08}, 8, kDirect, 0x2800, {0x1E00, 0x1E00}, 16, kBootB, kRegisterOption, kRegister, 0, 0,
     false, false, 700, 400},
    {"Vrel-07", {0x00, 0x09}, 8, kDirect, 0x2000, {0x1A00, 0x1A00}, 16, kBootD, kPageTailOption, kPageTail,
     0x0F00, 0, false, false, 700, 400},
    {"Vrel-06 Vrel-05 Vrel-04 Vrel-03", {0x00, 0x0A}, 64, kDirect, 0x8000, {0x7600, 0x7600}, 16, kBootF,
     kPageTailOption, kPageTail, 0x3F00, 0, false, false, 1000, 800},
    {"Vrel-02 Zenk-01", {0x00, 0x0B}, 8, kDirect, 0x2000, {0x1A00, 0x1A00}, 16, kBootD, kPageTailOption, kPageTail,
     0x0F00, 0, true, false, 700, 400},
    {"Vrel-01", {0x00, 0x0C}, 64, kDirect, 0x4000, {0x3400, 0x3400}, 16, kBootG, kBlockOption, kBlock, 0, 3200,
     true, false, 700, 8000},
};

}  // namespace

std::size_t VrelOptionBytes(VrelOptionKind kind) {
  switch (kind) {
    case VrelOptionKind::Register: return 8;
    case VrelOptionKind::PageTail: return 16;
    case VrelOptionKind::Block: return 32;
  }
  return 8;
}

std::span<const VrelChip> VrelChips() { return kChips; }

const VrelChip *FindVrelChip(std::string_view name, std::string_view *spelled) {
  for (const VrelChip &chip : kChips) {
    std::string_view rest = chip.names;
    while (!rest.empty()) {
      const std::size_t space = rest.find(' ');
      if (EqualIgnoringCase(rest.substr(0, space), name)) {
        if (spelled != nullptr) *spelled = rest.substr(0, space);
        return &chip;
      }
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
