// A light look at an Intel HEX file before it goes to the library: which
// record types it holds and where its data lie. It is no second loader (the
// library still reads the image); it only finds what the library accepts
// without a word but a person would want to know before a product is
// touched: a file cut short (no end-of-file record), data beyond the chip's
// flash, or no data at all.
#pragma once

#include <cstdint>
#include <string_view>

namespace kvnisp {

struct HexScan {
  bool endRecord = false;          // a type 01 record was seen
  uint32_t dataRecords = 0;        // type 00 records with at least one byte
  uint64_t highestAddress = 0;     // the last data byte's address (with dataRecords > 0)
  uint32_t unreadableLines = 0;    // lines that are not records this scan understands
};

// Scans the text up to its end-of-file record (what follows it is ignored,
// as a loader would). Extended segment (02) and linear (04) address records
// move the base of the data records after them.
HexScan ScanHexText(std::string_view text);

}  // namespace kvnisp
