// What an emulated product is made of, whichever front end puts it behind
// real hidraw nodes: the umockdev testbed (testbed.h) or the kernel's uhid
// interface (uhid_bed.h).
//
// An errno that a model or a fault gives for a report means what it means
// on the USB bus:
//   ETIMEDOUT  the device never answers; the host's request fails after the
//              kernel's 5 s wait (kKernelReportTimeout)
//   ENODEV     the device is gone; the product is unplugged and the request
//              fails
//   others     the device refuses the request (a stall); it fails at once
// The errno the host then sees is the kernel's: under umockdev the one
// given, under uhid EIO for all of them, as the kernel's uhid driver maps
// every failure of its device to EIO.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "descriptors.h"
#include "device_model.h"

namespace kvn::sim {

// How long the kernel waits for a device's answer to a control request
// before it gives up on it (the USB core's control timeout, and uhid's).
inline constexpr std::chrono::seconds kKernelReportTimeout{5};

// Faults one node shows. Counters start at 0 whenever a plan is set.
struct FaultPlan {
  uint32_t failSetNumber = 0;  // the Nth set-feature (from 1) fails with setErrno; 0: none
  int setErrno = EPIPE;
  uint32_t failGetNumber = 0;  // the Nth get-feature fails with getErrno; 0: none
  int getErrno = EPIPE;
  uint32_t unplugAfterReports = 0;  // after this many feature reports the product is unplugged; 0: never
  // The rest are answers of the kernel's hidraw driver, not of the device:
  // only the umockdev testbed can change them.
  bool refuseReadWrite = false;     // opens for writing fail (EACCES); read-only opens work
  std::optional<int32_t> descriptorSizeAnswer;  // HIDIOCGRDESCSIZE answers this instead
  std::optional<long> getFeatureResult;         // HIDIOCGFEATURE returns this instead of 1 + sent
  std::optional<long> setFeatureResult;         // HIDIOCSFEATURE returns this (the model still sees the report)

  // True when the plan changes what the kernel itself answers.
  bool ChangesKernelAnswers() const {
    return refuseReadWrite || descriptorSizeAnswer || getFeatureResult || setFeatureResult;
  }
};

struct ReportRecord {
  enum class Kind : uint8_t { SetFeature, GetFeature };
  Kind kind = Kind::SetFeature;
  std::chrono::steady_clock::time_point time;
  // Byte 0 is the report id. A set: what the host sent. A get: what the node
  // answered (report id and the bytes sent); only the report id when it failed.
  std::vector<uint8_t> bytes;
  long result = 0;  // the ioctl's return value, or -errno
};

struct InterfaceSpec {
  std::vector<uint8_t> descriptor;
  // The data bytes of the interface's feature report (the descriptor's
  // size, without a report id): what the device sends for a get-feature.
  std::size_t featureReportBytes = 0;
  std::unique_ptr<DeviceModel> model;  // none: feature requests stall (EPIPE)

  static InterfaceSpec Of(DescriptorKind kind, std::unique_ptr<DeviceModel> model = nullptr);
};

struct ProductSpec {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t bcdDevice = 0x0100;  // the USB device's release number
  std::string name = "Kvn emulated product";  // HID_NAME of every interface
  std::vector<InterfaceSpec> interfaces;
};

// Why def cannot be plugged in, or empty when it can.
std::string ProductSpecProblem(const ProductSpec &def);

}  // namespace kvn::sim
