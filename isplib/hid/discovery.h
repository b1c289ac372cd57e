// Finding the target among the machine's HID interfaces: the walk that
// refills the device table.
#pragma once

#include <cstdint>

namespace kvn::hid {

// Refills the device table with the interfaces whose ids match and whose
// feature report has the expected length (SetReportDataLength) and report
// id 0; returns the row count. At most kMaxDeviceRows interfaces are listed,
// the first ones found; the walk stops when the table is full. An interface
// whose path does not fit kDeviceTextBytes is not listed (it could not be
// opened by its row); an instance text that does not fit is cut to
// kDeviceTextBytes - 1 characters. Reports longer than the transfer's
// staging buffer are never listed, whatever length is expected.
int32_t FindDevices(uint16_t vendorId, uint16_t productId);

}  // namespace kvn::hid
