// The emulated 8-bit chips (the Vrel series and Zenk-01): what each one's
// boot loader and flash look like from the outside. Kept apart from the
// library's catalogue on purpose, so a wrong value in the library shows up
// as a failing job instead of being copied into the emulator.
//
// Flash is addressed in 16-bit words, low byte first: word w is flash byte
// 2w. Each boot loader keeps its own first bytes (its reset jump) at the
// start of the flash; no data report writes them and no erase clears them,
// and they count in the checksum of the program area. Their values are such
// that a freshly erased program area sums to what the chip maker publishes
// as the chip's blank checksum.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kvn::sim {

// The command set the boot loader speaks.
enum class VrelCommandSet : uint8_t {
  Direct,  // 0x01-0x09, each answer read in the next get-feature report
  Polled,  // 0x20-0x29, each answer fetched with 0x2A and read while busy
};

// How the code option is kept and reached.
enum class VrelOptionKind : uint8_t {
  Register,  // 8 bytes of their own: read with 0x09 (0x29) in two parts, written with 0x08 (0x28) in two parts
  PageTail,  // the last 16 bytes of the option page in flash: read with 0x09 in four parts, written as flash
  Block,     // 32 bytes of their own: written with the long 0x03 and read with the long 0x09
};

// Bytes of the code option of a kind: 8, 16 or 32.
std::size_t VrelOptionBytes(VrelOptionKind kind);

struct VrelChip {
  std::string_view names;          // the chip names this boot loader serves, separated by spaces
  std::array<uint8_t, 2> id;       // firmware-version bytes 0-1: which boot loader this is
  uint32_t reportBytes;            // data bytes of every feature report: 8 or 64
  VrelCommandSet commands;
  uint32_t flashBytes;             // size of the emulated flash
  // The program area, from byte 0: what the checksum command sums and a
  // chip erase clears. Per variant (version byte 3); variants past the
  // second use the first's.
  std::array<uint32_t, 2> programBytes;
  uint32_t bootBytes;               // how many leading bytes belong to the boot loader
  std::array<uint8_t, 16> boot;     // their values
  VrelOptionKind option;
  std::array<uint8_t, 32> optionAtPowerOn;  // the code option as delivered (its first 8, 16 or 32 bytes)
  uint32_t optionPageWord;          // PageTail: the option page (256 words) starts at this word
  uint32_t optionBitDelayMs;        // Block: bit 0 of the last byte, newly set, reads set only this much later
  bool programErases;               // Enable Program erases the words it announces (there is no erase step)
  bool chip6Entry;                  // the product takes the boot-entry report's catalogue-chip-6 variant
  uint32_t eraseMs;                 // a chip erase takes this long before the flash reads blank
  uint32_t writeUs;                 // programming one data report takes this long
};

// Every emulated 8-bit boot loader, one row each.
std::span<const VrelChip> VrelChips();

// The chip that serves name (letter case ignored); nullptr when there is
// none. spelled, when given, receives the name as the row writes it.
const VrelChip *FindVrelChip(std::string_view name, std::string_view *spelled = nullptr);

// The first of the row's names, for messages and state files.
std::string_view VrelChipName(const VrelChip &chip);

// The program area of the chip when it reports variant.
uint32_t VrelProgramBytes(const VrelChip &chip, uint8_t variant);

}  // namespace kvn::sim
