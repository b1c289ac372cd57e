/*
 * Wraps one process-wide HidDeviceTable: discovery fills its rows and count, and these functions
 * read the count and names, select a row, and set or read the expected feature report length
 * through acquire/release atomics.
 */
#include "hid/device_table.h"

#include <cstring>
#include <limits>

namespace kvn::hid {

HidDeviceTable &DeviceTable() {
  // As a function-local static, the table is built on first use, and C++ makes that construction
  // thread-safe.
  static HidDeviceTable table;
  return table;
}

int32_t GetDeviceCount() { return DeviceTable().count.load(std::memory_order_acquire); }

bool GetDeviceName(char *dest, int32_t index) {
  if (dest == nullptr || index < 0 || index >= GetDeviceCount() || index >= kMaxDeviceRows) return false;
  const auto &text = DeviceTable().rows[static_cast<std::size_t>(index)].instanceText;
  // The length is bounded to 255, so the copy is at most 256 bytes with the terminator, even when
  // a row lacks one.
  const std::size_t length = strnlen(text.data(), text.size() - 1);
  std::memcpy(dest, text.data(), length);
  dest[length] = '\0';
  return true;
}

void SelectDevice(int32_t index) { DeviceTable().selectedIndex.store(index, std::memory_order_release); }

const HidDeviceEntry *SelectedRow() {
  const int32_t index = DeviceTable().selectedIndex.load(std::memory_order_acquire);
  // Only the table bounds are checked, not the count, so an index past the count returns an empty
  // row.
  if (index < 0 || index >= kMaxDeviceRows) return nullptr;
  return &DeviceTable().rows[static_cast<std::size_t>(index)];
}

void SetReportDataLength(int32_t frameLength) {
  // Widened so that no frame length can overflow; such lengths match nothing.
  const int64_t length = static_cast<int64_t>(frameLength) + 1;
  const int32_t stored = length > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                                      : static_cast<int32_t>(length);
  DeviceTable().expectedReportLength.store(stored, std::memory_order_release);
}

int32_t ExpectedReportLength() { return DeviceTable().expectedReportLength.load(std::memory_order_acquire); }

}  // namespace kvn::hid
