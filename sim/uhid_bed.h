// Emulated USB HID products behind the kernel's own HID stack, through
// /dev/uhid: every interface becomes a hid device of the running kernel
// (bus USB, the product's ids, name and report descriptor), bound by
// hid-generic, with a real /dev/hidrawN node whose feature reports the
// device models answer (see uhid_reports.h for how a report travels).
//
// The same products, models and fault plans as the umockdev testbed
// (testbed.h), with the same shape of interface, so that a host and its
// tests meet either. Needs the uhid and hid-generic drivers and the right
// to open /dev/uhid, which in practice means a machine of its own (the
// virtual machine of scripts/vm-test).
//
// Differences the kernel makes, not the front end: a device's failure
// reaches the host as EIO, whatever the model answered; an unanswered
// request fails after 5 s; the hidraw node of an unplugged product is gone
// from /dev (ENOENT). The fault plan's kernel answers (refuseReadWrite and
// the forced ioctl results) cannot be given here: AddProduct's SetFaults
// ignores them, and kvnisp-uhid refuses them. The fault at the Nth report
// holds its reply back on the worker (other nodes are answered meanwhile).
//
// There is no USB device above the hid devices, so the product's USB
// strings show only where the hid device carries them: HID_NAME is
// "manufacturer name" (as usbhid makes it), HID_UNIQ the serial number,
// HID_PHYS "usb-kvnsim.<pid>-<port>/input<i>" with the product's port path.
//
// Threads: the kernel's events are answered on the bed's own worker thread,
// one at a time, each model call under its node's lock. All methods may be
// called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "product_spec.h"

namespace kvn::sim {

class UhidBed;

// One HID interface of a product: its uhid device and hidraw node.
class UhidNode {
 public:
  ~UhidNode();
  UhidNode(const UhidNode &) = delete;
  UhidNode &operator=(const UhidNode &) = delete;

  const std::string &DevicePath() const;  // "/dev/hidrawN"
  const std::string &HidName() const;     // the hid device, "0003:VVVV:PPPP.NNNN"
  const std::string &SysPath() const;     // the hidraw device's sysfs path
  uint16_t VendorId() const;
  uint16_t ProductId() const;

  std::vector<ReportRecord> Reports() const;
  void ClearReports();
  void SetFaults(const FaultPlan &plan);
  bool Gone() const;

  // Runs fn with the node's model (nullptr when it has none) under the lock
  // the worker thread holds while it calls the model.
  void WithModel(const std::function<void(DeviceModel *)> &fn);

  struct Impl;

 private:
  friend class UhidBed;
  explicit UhidNode(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class UhidProduct {
 public:
  std::size_t InterfaceCount() const { return nodes_.size(); }
  UhidNode &Interface(std::size_t index) { return *nodes_.at(index); }
  const UhidNode &Interface(std::size_t index) const { return *nodes_.at(index); }

  // Takes the whole product away (also what the unplug faults do).
  void Unplug();
  bool Gone() const;

 private:
  friend class UhidBed;
  UhidBed *bed_ = nullptr;
  std::size_t index_ = 0;
  std::vector<std::unique_ptr<UhidNode>> nodes_;
};

// Sees every feature report of every node, on the worker thread, after it
// was answered. Must not call back into the bed.
using UhidTrafficObserver = std::function<void(const UhidNode &node, const ReportRecord &record)>;

struct UhidPaths {
  std::string uhid = "/dev/uhid";
  std::string sys = "/sys";
};

class UhidBed {
 public:
  explicit UhidBed(UhidPaths paths = {});
  ~UhidBed();
  UhidBed(const UhidBed &) = delete;
  UhidBed &operator=(const UhidBed &) = delete;

  bool Ok() const { return error_.empty(); }
  const std::string &Error() const { return error_; }

  // Plugs in a product and waits until the kernel has made its hidraw
  // nodes; nullptr with a reason in error when the description is unusable
  // or the kernel refused it (a product refused part-way keeps its place in
  // ProductCount, unplugged, so that the others keep their index).
  UhidProduct *AddProduct(ProductSpec def, std::string &error);

  std::size_t ProductCount() const;
  UhidProduct &ProductAt(std::size_t index);

  void SetTrafficObserver(UhidTrafficObserver observer);

  struct Impl;

 private:
  friend class UhidProduct;
  void UnplugProduct(std::size_t index);

  std::unique_ptr<Impl> impl_;
  std::string error_;
};

}  // namespace kvn::sim
