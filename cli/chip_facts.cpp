/*
 * Holds the chip catalogue as constant tables: 40 names that each point to one of 20 records, the
 * facts of each record, and the protection words of the Tolv records by level. FindChipName scans
 * the names in table order with ASCII-letter folding and returns the first match; its record
 * number is what FactsOfRecord and ProtectionWord take. No function here changes a table.
 */
#include "chip_facts.h"

#include <array>

namespace kvnisp {
namespace {

// Several names share a record: the six names from Vrel-32 to Vrel-27 all select record 0, and
// Vrel-06 to Vrel-03 all select record 12.
constexpr std::array<ChipName, kChipNameCount> kNames = {{
    {"Vrel-32", 0}, {"Vrel-31", 0}, {"Vrel-30", 0}, {"Vrel-29", 0}, {"Vrel-28", 0}, {"Vrel-27", 0},
    {"Vrel-26", 1}, {"Vrel-25", 1}, {"Vrel-24", 1},
    {"Vrel-23", 2}, {"Vrel-22", 2}, {"Vrel-21", 2},
    {"Vrel-20", 3}, {"Vrel-19", 3}, {"Vrel-18", 3}, {"Vrel-17", 3}, {"Vrel-16", 3}, {"Vrel-15", 3},
    {"Vrel-14", 4}, {"Vrel-13", 4}, {"Vrel-12", 4}, {"Vrel-11", 4},
    {"Vrel-10", 5},
    {"Vrel-09", 6},
    {"Vrel-08", 7},
    {"Vrel-07", 8},
    {"Tolv-07", 9},
    {"Tolv-06", 10},
    {"Tolv-05", 11},
    {"Vrel-06", 12}, {"Vrel-05", 12}, {"Vrel-04", 12}, {"Vrel-03", 12},
    {"Tolv-04", 13},
    {"Tolv-03", 14},
    {"Vrel-02", 15},
    {"Vrel-01", 16},
    {"Tolv-02", 17},
    {"Tolv-01", 18},
    {"Zenk-01", 19},
}};

using K = ImageKind;
using E = ErasePhase;

// Entries must stay in record order, because FactsOfRecord indexes the array by record number
// without reading the record field.
constexpr std::array<ChipRecordFacts, kChipRecordCount> kRecords = {{
    {0, K::kVrelFile, 8, 1, 0x5100, E::kTimed},
    {1, K::kVrelFile, 8, 2, 0x2900, E::kTimed},
    {2, K::kVrelFile, 8, 5, 0x6100, E::kTimed},
    {3, K::kVrelFile, 8, 3, 0x5100, E::kTimed},
    {4, K::kVrelFile, 8, 4, 0x2900, E::kTimed},
    {5, K::kVrelFile, 8, 5, 0x6100, E::kTimed},
    {6, K::kVrelFile, 8, 6, 0x8100, E::kTimed},
    {7, K::kVrelFile, 8, 7, 0x2900, E::kTimed},
    {8, K::kVrelFile, 8, 8, 0x2100, E::kTimed},
    {9, K::kHexWordSum, 64, 9, 0x10000, E::kTimed},
    {10, K::kHexWordSum, 64, 9, 0x8000, E::kTimed},
    {11, K::kHexWordSum, 64, 9, 0x4000, E::kTimed},
    {12, K::kVrelFile, 64, 10, 0x8100, E::kTimed},
    {13, K::kHexWordSum, 64, 9, 0x7800, E::kNone},
    {14, K::kHexWordSum, 64, 9, 0x10000, E::kNone},
    {15, K::kVrelFile, 8, 8, 0x2100, E::kNone},
    {16, K::kHexByteSum, 64, 11, 0x4000, E::kNone},
    {17, K::kHexWordSum, 64, 9, 0x20000, E::kInstant},
    {18, K::kHexWordSum, 64, 9, 0x40000, E::kInstant},
    {19, K::kVrelFile, 8, 8, 0x2100, E::kNone},
}};

// The Tolv records and the protection words their code option gets, by
// level 0-3: three families of chips share three columns of words.
struct ProtectionWords {
  int record;
  std::array<uint16_t, 4> byLevel;
};
constexpr std::array<uint16_t, 4> kTolv01And02Words = {0xFFFF, 0x5A5A, 0xA5A5, 0xC3C3};
constexpr std::array<uint16_t, 4> kTolv03And04Words = {0x0000, 0x5A5A, 0xA5A5, 0x55AA};
constexpr std::array<uint16_t, 4> kTolv05To07Words = {0xFFFF, 0x5A5A, 0xA5A5, 0x55AA};
// Only records 9, 10, 11, 13, 14, 17 and 18 appear here; any other record finds nothing. The
// columns differ at levels 0 and 3: record 13 gives 0x0000 and 0x55AA, while record 18 gives
// 0xFFFF and 0xC3C3.
constexpr std::array<ProtectionWords, 7> kProtectionWords = {{
    {18, kTolv01And02Words}, {17, kTolv01And02Words},
    {14, kTolv03And04Words}, {13, kTolv03And04Words},
    {11, kTolv05To07Words}, {10, kTolv05To07Words}, {9, kTolv05To07Words},
}};

// Only a-z are folded, so "vrel-24" matches "Vrel-24", while digits, '-' and all other bytes must
// match exactly.
char FoldAsciiLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameChipName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAsciiLetter(a[i]) != FoldAsciiLetter(b[i])) return false;
  }
  return true;
}

}  // namespace

std::span<const ChipName> ChipNames() { return kNames; }

const ChipRecordFacts *FactsOfRecord(int record) {
  // A negative or too large record number gives null instead of an index outside the table.
  if (record < 0 || record >= kChipRecordCount) return nullptr;
  return &kRecords[static_cast<size_t>(record)];
}

std::optional<ChipName> FindChipName(std::string_view name) {
  for (const ChipName &entry : kNames) {
    if (SameChipName(entry.name, name)) return entry;
  }
  return std::nullopt;
}

const char *ImageKindText(ImageKind kind) {
  switch (kind) {
    case ImageKind::kVrelFile: return "Vrel file";
    case ImageKind::kHexWordSum: return "HEX/bin, word sum";
    case ImageKind::kHexByteSum: return "HEX/bin, byte sum";
  }
  // Reached only for a value outside the three enumerators.
  return "?";
}

std::optional<uint16_t> ProtectionWord(int record, uint32_t level) {
  // A level above 3 gives none, even for a Tolv record.
  if (level > 3) return std::nullopt;
  for (const ProtectionWords &words : kProtectionWords) {
    if (words.record == record) return words.byLevel[level];
  }
  return std::nullopt;
}

}  // namespace kvnisp
