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
#include <functional>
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

// What goes wrong with the report that FaultPlan::faultReportNumber names.
enum class ReportFault : uint8_t {
  Fail,           // the request fails with reportErrno; a set never reaches the model
  ShortAnswer,    // a get: the device sends only the first shortAnswerBytes data bytes
  GarbledAnswer,  // a get: every data byte the device sends arrives inverted
};

// Faults one node shows. Counters start at 0 whenever a plan is set.
struct FaultPlan {
  uint32_t failSetNumber = 0;  // the Nth set-feature (from 1) fails with setErrno; 0: none
  int setErrno = EPIPE;
  uint32_t failGetNumber = 0;  // the Nth get-feature fails with getErrno; 0: none
  int getErrno = EPIPE;
  uint32_t unplugAfterReports = 0;  // after this many feature reports the product is unplugged; 0: never
  // The Nth feature report (from 1), sets and gets counted together, shows
  // reportFault; 0: none. ShortAnswer and GarbledAnswer change gets only.
  uint32_t faultReportNumber = 0;
  ReportFault reportFault = ReportFault::Fail;
  int reportErrno = EPIPE;
  std::size_t shortAnswerBytes = 4;
  // That report is answered only after this long, as a transfer that stalls
  // on the bus; the node's lock is not held meanwhile, and the front end
  // goes on with other nodes. An answer that would come kKernelReportTimeout
  // or later is lost: the kernel has given up (see AnswerIsLost).
  std::chrono::milliseconds faultDelay{0};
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

  // Whether the report numbered `report` (counted from 1 over sets and
  // gets since the plan was set) is the faulty one.
  bool IsFaultyReport(uint32_t report) const { return faultReportNumber != 0 && report == faultReportNumber; }

  // What the device sends instead of a get's answer when the get is the
  // faulty report: sent shrinks for a short answer, the bytes are inverted
  // for a garbled one.
  void DamageAnswer(uint8_t *answer, std::size_t &sent) const;

  // The faulty report's answer comes too late for the kernel: the request
  // fails as an unanswered one (ETIMEDOUT) after the kernel's wait, though
  // the device saw it.
  bool AnswerIsLost() const { return faultDelay >= kKernelReportTimeout; }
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
  std::string name = "Kvn emulated product";  // the USB product string
  // The USB manufacturer string; empty: the device has none. The hid
  // devices' HID_NAME is "manufacturer name", as usbhid makes it.
  std::string manufacturer;
  std::string serial;  // the USB serial number (also HID_UNIQ); empty: none
  // The USB port path, the usb device's sysfs name ("1-4", "1-4.2", bus 1);
  // empty: the next free "1-N".
  std::string port;
  std::vector<InterfaceSpec> interfaces;
};

// The name the kernel gives each hid device of def (HID_NAME).
std::string HidName(const ProductSpec &def);

// Where a product sits on its bus: the port path it asked for, or the next
// "1-N" from nextNumber on that no product holds (taken says which do);
// number is the device's number on the bus. False with a reason when the
// asked-for port is taken.
struct BusPlace {
  std::string port;
  unsigned number = 0;
};
bool ChooseBusPlace(const std::string &wanted, unsigned &nextNumber,
                    const std::function<bool(const std::string &port)> &taken, BusPlace &place, std::string &error);

// Why def cannot be plugged in, or empty when it can.
std::string ProductSpecProblem(const ProductSpec &def);

}  // namespace kvn::sim
