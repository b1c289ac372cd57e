// Layout selection from the boot loader's version bytes, as every connect
// procedure does it before the program procedure reads the layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kvn::procedures {

// The working record of catalogue record `record` (0-19) takes the device's
// version bytes 2-3 into its expectedVersion, and the layout of the variant
// that version byte variantByte names (byte 3 in the 8-bit groups, byte 2
// in the Tolv group). False when the record owns no layout row for that
// variant: the layout is then left as it was, and the caller ends with 13
// before any layout field is read.
bool SelectLayoutByVersionByte(int32_t record, const std::array<uint8_t, 4> &deviceVersion,
                               std::size_t variantByte);

}  // namespace kvn::procedures
