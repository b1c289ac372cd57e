/*
 * Holds the constant chip tables and the lookups over them. A host's chip name resolves through
 * kChipNameList to a record index, and several names can share one record: Vrel-32 to Vrel-27 all
 * give record 0. The record supplies the series, loader product id, expected version, timing class
 * and report length, plus layoutBase, which is its first row in kChipLayouts. Records 0, 1 and 8
 * own two consecutive layout rows each, and every other record owns one. A compile-time check
 * rejects any index that would point outside a table. At run time, lookups by record index either
 * fall back to record 0 or return 0 when the index is out of range.
 */
#include "chip_catalogue.h"

#include <cstddef>

#include "kvn_product.h"
#include "platform/ascii_case.h"

namespace kvn::catalogue {
namespace {

// Every record below uses this one loader vendor id, so records differ only in their loader
// product ids.
constexpr uint16_t kLoaderVendor = KVN_BOOT_VENDOR_ID;

// Records whose HEX and binary images start from an all-zero buffer.
constexpr int32_t kZeroBlankRecords[] = {13, 14};

}  // namespace

// The tables are constexpr definitions of the header's extern declarations,
// so they are constant-initialised: other subsystems may copy them during
// their own static initialisation.

// Searched in this order, name by name.
constexpr std::array<ChipName, kChipNameCount> kChipNameList{{
    {"Vrel-32", 0},  {"Vrel-31", 0},  {"Vrel-30", 0},  {"Vrel-29", 0},  {"Vrel-28", 0},
    {"Vrel-27", 0},  {"Vrel-26", 1},  {"Vrel-25", 1},  {"Vrel-24", 1},  {"Vrel-23", 2},
    {"Vrel-22", 2},  {"Vrel-21", 2},  {"Vrel-20", 3},  {"Vrel-19", 3},  {"Vrel-18", 3},
    {"Vrel-17", 3},  {"Vrel-16", 3},  {"Vrel-15", 3},  {"Vrel-14", 4},  {"Vrel-13", 4},
    {"Vrel-12", 4},  {"Vrel-11", 4},  {"Vrel-10", 5},  {"Vrel-09", 6},  {"Vrel-08", 7},
    {"Vrel-07", 8},  {"Tolv-07", 9},  {"Tolv-06", 10}, {"Tolv-05", 11}, {"Vrel-06", 12},
    {"Vrel-05", 12}, {"Vrel-04", 12}, {"Vrel-03", 12}, {"Tolv-04", 13}, {"Tolv-03", 14},
    {"Vrel-02", 15}, {"Vrel-01", 16}, {"Tolv-02", 17}, {"Tolv-01", 18}, {"Zenk-01", 19},
}};

// familyLabel, index, seriesCode, loader vendor, loaderProductId,
// expectedVersion, layoutBase, layoutIndex, timingClass, procedureSelector,
// reportLength.
constexpr std::array<ChipRecord, kChipRecordCount> kChipRecords{{
    {"Vrel-39", 0, kSeriesVrelFile, kLoaderVendor, 0x7300, {0x00, 0x01, 0x00, 0x00}, 0, 0, 0, 0, 8},
    {"Vrel-38", 1, kSeriesVrelFile, kLoaderVendor, 0x7400, {0x00, 0x02, 0x00, 0x00}, 2, 0, 2, 1, 8},
    {"Vrel-37", 2, kSeriesVrelFile, kLoaderVendor, 0x7500, {0x00, 0x03, 0x00, 0x00}, 4, 0, 3, 2, 8},
    {"Vrel-36", 3, kSeriesVrelFile, kLoaderVendor, 0x7600, {0x00, 0x04, 0x00, 0x00}, 5, 0, 0, 3, 8},
    {"Vrel-35", 4, kSeriesVrelFile, kLoaderVendor, 0x7700, {0x00, 0x05, 0x00, 0x00}, 6, 0, 2, 4, 8},
    {"Vrel-34", 5, kSeriesVrelFile, kLoaderVendor, 0x7500, {0x00, 0x06, 0x00, 0x00}, 7, 0, 3, 5, 8},
    {"Vrel-33", 6, kSeriesVrelFile, kLoaderVendor, 0x75F0, {0x00, 0x07, 0x00, 0x00}, 8, 0, 4, 6, 8},
    {"Vrel-08", 7, kSeriesVrelFile, kLoaderVendor, 0x7700, {0x00, 0x08, 0x00, 0x00}, 9, 0, 2, 7, 8},
    {"Vrel-07", 8, kSeriesVrelFile, kLoaderVendor, 0x7800, {0x00, 0x09, 0x00, 0x00}, 10, 0, 2, 8, 8},
    {"Tolv-12", 9, kSeriesTolv, kLoaderVendor, 0x7900, {0x20, 0x01, 0x00, 0x03}, 12, 0, 2, 9, 64},
    {"Tolv-11", 10, kSeriesTolv, kLoaderVendor, 0x7900, {0x20, 0x01, 0x00, 0x02}, 13, 0, 2, 9, 64},
    {"Tolv-10", 11, kSeriesTolv, kLoaderVendor, 0x7900, {0x20, 0x01, 0x00, 0x01}, 14, 0, 2, 9, 64},
    {"Vrel-06", 12, kSeriesVrelFile, kLoaderVendor, 0x7B00, {0x00, 0x0A, 0x00, 0x00}, 15, 0, 0, 10, 64},
    {"Tolv-09", 13, kSeriesTolv, kLoaderVendor, 0x7010, {0x20, 0x02, 0x00, 0x00}, 16, 0, 5, 9, 64},
    {"Tolv-08", 14, kSeriesTolv, kLoaderVendor, 0x7040, {0x20, 0x03, 0x00, 0x00}, 17, 0, 5, 9, 64},
    {"Vrel-02", 15, kSeriesVrelFile, kLoaderVendor, 0x7050, {0x00, 0x0B, 0x00, 0x00}, 18, 0, 2, 8, 8},
    {"Vrel-01", 16, kSeriesVrelHex, kLoaderVendor, 0x7110, {0x00, 0x0C, 0x00, 0x00}, 19, 0, 6, 11, 64},
    {"Tolv-02", 17, kSeriesTolv, kLoaderVendor, 0x7120, {0x20, 0x04, 0x00, 0x00}, 20, 0, 2, 9, 64},
    {"Tolv-01", 18, kSeriesTolv, kLoaderVendor, 0x7140, {0x20, 0x05, 0x00, 0x00}, 21, 0, 2, 9, 64},
    {"Zenk-01", 19, kSeriesVrelFile, kLoaderVendor, 0x7050, {0x00, 0x0B, 0x00, 0x00}, 22, 0, 2, 8, 8},
}};

// familyLabel, index, versionWordAddress, flashBytes, checksumBytes,
// codeOptionWordAddress, securityMask, eraseWaitCount, xtalMask,
// blankChecksum, eraseCount, blockCount, eraseStart.
constexpr std::array<ChipLayout, kChipLayoutCount> kChipLayouts{{
    {"Vrel-39", 0, 0x200C, 0x5100, 0x4000, 0x27FC, 0x42, 0x27FF, 0x30, 0xB0B0, 0x40, 0x7FE, 0},
    {"Vrel-39", 1, 0x200C, 0x5100, 0x3F00, 0x27FC, 0x42, 0x27FF, 0x30, 0xB1B0, 0x3F, 0x7DE, 0},
    {"Vrel-38", 2, 0x0F8C, 0x2900, 0x1F00, 0x13FC, 0x02, 0x0, 0x30, 0xD21F, 0x1F, 0x3DE, 0},
    {"Vrel-38", 3, 0x0F8C, 0x2900, 0x1E00, 0x13FC, 0x02, 0x0, 0x30, 0xD31F, 0x1E, 0x3BE, 0},
    {"Vrel-37", 4, 0x288C, 0x6100, 0x5000, 0x2FFC, 0x02, 0x2FFF, 0x30, 0xA138, 0x50, 0x9FE, 0},
    {"Vrel-36", 5, 0x200C, 0x5100, 0x3F00, 0x27FC, 0x42, 0x27FF, 0x30, 0xB1B0, 0x3F, 0x7DE, 0},
    {"Vrel-35", 6, 0x0F8C, 0x2900, 0x1E00, 0x13FC, 0x02, 0x0, 0x30, 0xD31F, 0x1E, 0x3BE, 0},
    {"Vrel-34", 7, 0x288C, 0x6100, 0x5000, 0x2FFC, 0x02, 0x2FFF, 0x30, 0xA138, 0x50, 0x9FE, 0},
    {"Vrel-09", 8, 0x3A8C, 0x8100, 0x7400, 0x3FFC, 0x02, 0x3FFF, 0xE0, 0x8542, 0x74, 0xE7F, 0},
    {"Vrel-08", 9, 0x0F8C, 0x2900, 0x1E00, 0x13FC, 0x02, 0x0, 0x30, 0xD31F, 0x1E, 0x3BE, 0},
    {"Vrel-07", 10, 0x0D10, 0x2100, 0x1A00, 0x0FFC, 0x02, 0x0, 0x00, 0xD69D, 0xC, 0x33E, 0},
    {"Vrel-07", 11, 0x0D10, 0x2100, 0x1A00, 0x0FFC, 0x02, 0x0, 0x00, 0xD69D, 0xC, 0x33E, 0},
    {"Tolv-12", 12, 0x0000, 0x10000, 0x200, 0x0000, 0x00, 0x2, 0x00, 0x8000, 0x40, 0x400, 0},
    {"Tolv-11", 13, 0x0000, 0x8000, 0x100, 0x0000, 0x00, 0x1, 0x00, 0xC000, 0x20, 0x200, 0},
    {"Tolv-10", 14, 0x0000, 0x4000, 0x100, 0x0000, 0x00, 0x1, 0x00, 0xE000, 0x10, 0x100, 0},
    {"Vrel-06", 15, 0x3C10, 0x8100, 0x7600, 0x3FFC, 0x02, 0x3FFF, 0x30, 0x7ACC, 0x3A, 0x1D8, 0},
    {"Tolv-09", 16, 0x7801, 0x7800, 0xF0, 0x0000, 0x00, 0x0, 0x00, 0x8000, 0x1E0, 0x1E0, 0},
    {"Tolv-08", 17, 0x0000, 0x10000, 0x200, 0x0000, 0x00, 0x0, 0x00, 0x8000, 0x400, 0x400, 0},
    {"Vrel-02", 18, 0x0D10, 0x2100, 0x1A00, 0x0FFC, 0x02, 0x0, 0x00, 0xD69D, 0xC, 0x33E, 0},
    {"Vrel-01", 19, 0x3404, 0x4000, 0x3400, 0x3FFB, 0x02, 0x0, 0x00, 0xD000, 0xD0, 0xD0, 0},
    {"Tolv-02", 20, 0x0D10, 0x20000, 0x400, 0x0000, 0x00, 0x0, 0x00, 0x0000, 0x80, 0x800, 0},
    {"Tolv-01", 21, 0x0D10, 0x40000, 0x800, 0x0000, 0x00, 0x0, 0x00, 0x0000, 0x100, 0x1000, 0},
    {"Zenk-01", 22, 0x0D10, 0x2100, 0x1A00, 0x0FFC, 0x02, 0x0, 0x00, 0xD69D, 0xC, 0x33E, 0},
}};

// eraseStepDelayMs, blockDelayMs.
constexpr std::array<TimingClass, kTimingClassCount> kTimingClasses{{
    {17, 1}, {50, 1}, {11, 1}, {30, 1}, {38, 1}, {11, 8}, {11, 16},
}};


namespace {

// The rows from base up to the next larger layoutBase of any record, or to
// the end of the layout table.
constexpr int32_t RowsFrom(uint8_t base) {
  // Starting from the table size means the record with the highest layoutBase owns every row to
  // the end of the table. For example, base 0 stops at record 1's base 2 and gives 2 rows, while
  // base 22 finds no larger base and gives 23 - 22 = 1.
  int32_t next = kChipLayoutCount;
  for (const ChipRecord &record : kChipRecords) {
    if (record.layoutBase > base && record.layoutBase < next) next = record.layoutBase;
  }
  return next - base;
}

// The tables reference each other by index; a wrong index would read past a
// table at run time, so the build refuses it instead.
constexpr bool CatalogueIsConsistent() {
  // Only the record index is checked, because several names may point at the same record.
  for (const ChipName &entry : kChipNameList) {
    if (entry.record < 0 || entry.record >= kChipRecordCount) return false;
  }
  for (std::size_t i = 0; i < kChipRecords.size(); ++i) {
    const ChipRecord &record = kChipRecords[i];
    // Because each record's index must equal its position, CatalogueRecord(i).recordIndex is i for
    // every valid i.
    if (record.recordIndex != i) return false;
    if (record.layoutBase >= kChipLayoutCount) return false;
    if (record.timingClass >= static_cast<uint32_t>(kTimingClassCount)) return false;
    if (record.reportLength != 8 && record.reportLength != 64) return false;
    if (record.seriesCode > kSeriesVrelHex) return false;
  }
  for (std::size_t i = 0; i < kChipLayouts.size(); ++i) {
    if (kChipLayouts[i].index != i) return false;
  }
  // Every row belongs to exactly one record: two variants for records 0, 1
  // and 8, one for the rest.
  int32_t owned = 0;
  for (const ChipRecord &record : kChipRecords) {
    // For record 8, base 10 runs to record 9's base 12, which gives 2 rows. For record 9, base 12
    // runs to 13, which gives 1 row.
    const int32_t rows = RowsFrom(record.layoutBase);
    const bool twoVariants = record.recordIndex == 0 || record.recordIndex == 1 || record.recordIndex == 8;
    if (rows != (twoVariants ? 2 : 1)) return false;
    owned += rows;
  }
  // Each span runs from one base to the next, so three two-row records and seventeen one-row
  // records give 6 + 17 = 23, which covers the whole table.
  return owned == kChipLayoutCount;
}
// Any edit to the tables that breaks these index rules stops the build instead of reaching a
// lookup.
static_assert(CatalogueIsConsistent(), "chip catalogue tables refer to rows that do not exist");

}  // namespace

// The scan is linear over all 40 names and returns the record index, not the name's position. For
// example, "vrel-26", "Vrel-25" and "VREL-24" all return 1.
std::optional<int32_t> LookupChipRow(std::string_view name) {
  for (const ChipName &entry : kChipNameList) {
    if (platform::EqualIgnoringAsciiCase(name, entry.name)) return entry.record;
  }
  return std::nullopt;
}

const ChipRecord &CatalogueRecord(int32_t record) {
  // Out-of-range records fall back to record 0, the start's own default.
  const bool valid = record >= 0 && record < kChipRecordCount;
  // For example, both -1 and 20 return the Vrel-39 record at position 0.
  return kChipRecords[static_cast<std::size_t>(valid ? record : 0)];
}

// Only variant 0 is returned, which is the row at layoutBase. For example, record 12 gives row 15,
// the "Vrel-06" layout. The later variants sit at layoutBase + 1 onwards, as counted by
// LayoutVariantCount. Because the lookup goes through CatalogueRecord, a bad index yields row 0.
const ChipLayout &CatalogueLayout(int32_t record) { return kChipLayouts[CatalogueRecord(record).layoutBase]; }

int32_t LayoutVariantCount(int32_t record) {
  // Unlike CatalogueRecord, an out-of-range index gives 0 here rather than record 0's count of 2.
  if (record < 0 || record >= kChipRecordCount) return 0;
  return RowsFrom(kChipRecords[static_cast<std::size_t>(record)].layoutBase);
}

uint8_t BlankValue(int32_t record) {
  // The test is on the record index, not the name. Every other value, including negative indices
  // and indices past 19, yields 0xFF.
  for (int32_t zero : kZeroBlankRecords) {
    if (record == zero) return 0x00;
  }
  return 0xFF;
}

}  // namespace kvn::catalogue
