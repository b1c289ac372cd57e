/*
 * Reads Intel HEX text line by line into a HexScan tally and stops at the first end-of-file
 * record. RecordBytes turns each line into bytes and checks the count byte against the length.
 * ScanHexText then acts on the record type, keeps the current address base and raises the highest
 * data address.
 */
#include "hex_scan.h"

#include <optional>
#include <vector>

namespace kvnisp {
namespace {

// Converts one hexadecimal digit of either case to its value, or gives nullopt for any other
// character.
std::optional<int> HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// The bytes of one ":..." record, or none when it is not hex pairs.
std::optional<std::vector<uint8_t>> RecordBytes(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  // A colon followed by whole byte pairs always has an odd length; for example, ":00000001FF" has
  // 11 characters. An even length is refused before any decoding.
  if (line.empty() || line.front() != ':' || line.size() % 2 == 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  for (size_t i = 1; i + 1 < line.size(); i += 2) {
    auto high = HexValue(line[i]);
    auto low = HexValue(line[i + 1]);
    if (!high || !low) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(*high << 4 | *low));
  }
  // Count, address (2), type, data, checksum: the count must fit.
  if (bytes.size() < 5 || bytes[0] + 5u != bytes.size()) return std::nullopt;
  return bytes;
}

}  // namespace

HexScan ScanHexText(std::string_view text) {
  HexScan scan;
  uint64_t base = 0;
  while (!text.empty() && !scan.endRecord) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) continue;   // blank line
    std::optional<std::vector<uint8_t>> record = RecordBytes(line.substr(start));
    if (!record) {
      ++scan.unreadableLines;
      continue;
    }
    const std::vector<uint8_t> &r = *record;
    const uint8_t count = r[0];
    const uint32_t offset = static_cast<uint32_t>(r[1] << 8 | r[2]);
    switch (r[3]) {
      case 0x00:
        if (count == 0) break;
        ++scan.dataRecords;
        // For example, after a 04 record holding 0x0001 the base is 0x10000, so a 16-byte record
        // at offset 0x0100 ends at 0x1010F.
        if (base + offset + count - 1 > scan.highestAddress || scan.dataRecords == 1) {
          scan.highestAddress = base + offset + count - 1;
        }
        break;
      case 0x01:
        scan.endRecord = true;
        break;
      case 0x02:
        // The segment base is the value times 16, so 0x1000 gives 0x10000. A 02 or 04 record whose
        // count is not 2 leaves the base unchanged and is not counted as unreadable.
        if (count == 2) base = static_cast<uint64_t>(r[4] << 8 | r[5]) << 4;
        break;
      case 0x04:
        if (count == 2) base = static_cast<uint64_t>(r[4] << 8 | r[5]) << 16;
        break;
      case 0x03:
      case 0x05:
        break;   // start addresses: no data
      default:
        ++scan.unreadableLines;
        break;
    }
  }
  return scan;
}

}  // namespace kvnisp
