// The process-wide table of matching HID interfaces and its selected row.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/hid_backend.h"

namespace kvn::hid {

inline constexpr int32_t kMaxDeviceRows = 10;
inline constexpr int32_t kDeviceTextBytes = 256;  // path and instance text, terminator included
inline constexpr int32_t kInitialReportLength = 9;

struct HidCapabilities {
  uint32_t featureReportByteLength = 0;  // report id byte included
  uint32_t numberFeatureValueCaps = 0;
};

// One matching interface.
struct HidDeviceEntry {
  int32_t number = 0;
  std::array<char, kDeviceTextBytes> path{};          // what every transfer opens
  std::array<char, kDeviceTextBytes> instanceText{};  // the device name the host reads
  HidCapabilities capabilities;
  platform::HidAttributes attributes;
};

// Discovery (host thread) writes rows and count; the job's worker selects
// rows and transfers through them. The host must not run a discovery while
// a job runs; the atomics keep the values that both threads touch whole.
struct HidDeviceTable {
  std::array<HidDeviceEntry, kMaxDeviceRows> rows{};
  std::atomic<int32_t> count{0};
  std::atomic<int32_t> selectedIndex{0};
  std::atomic<int32_t> expectedReportLength{kInitialReportLength};
};

HidDeviceTable &DeviceTable();

// Rows filled by the last discovery; no device access.
int32_t GetDeviceCount();

// Copies row index's instance text (terminator included, at most
// kDeviceTextBytes) to dest; false when index is negative or not below the count.
bool GetDeviceName(char *dest, int32_t index);

// Makes row index the target of every later transfer; not checked here
// (a transfer to a row outside the table or an empty row fails).
void SelectDevice(int32_t index);

// The row transfers go to; nullptr when the selected index lies outside the table.
const HidDeviceEntry *SelectedRow();

// Discovery then lists only interfaces whose feature reports have
// frameLength + 1 bytes (report id included). Initially 9.
void SetReportDataLength(int32_t frameLength);

int32_t ExpectedReportLength();

}  // namespace kvn::hid
