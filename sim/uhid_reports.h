// One emulated HID interface as a USB device behind the kernel's uhid
// interface: what it answers to each event the kernel sends it.
//
// The kernel hands a uhid device the report id as the first byte of a
// SET_REPORT and takes the first byte of a GET_REPORT reply as the report
// id. A USB device sees neither for report id 0: the kernel's USB HID driver
// strips the byte before the control transfer and puts it back in front of
// the answer. So that the host meets what it meets on the bus, the models
// see exactly what a USB device sees:
//
//   kernel: SET_REPORT(rnum, [id, d1 ... dn])  ->  model.OnSetFeature(rnum, d1 ... dn)
//   kernel: GET_REPORT(rnum)                   ->  model.OnGetFeature(rnum, answer, length, sent)
//                                                  reply [rnum, answer 0 ... sent-1]
//
// length is the interface's feature report size: a device always sends its
// whole report (the kernel cuts the reply to what the host asked for).
//
// Errors follow product_spec.h: ETIMEDOUT leaves the request unanswered
// (the kernel gives up after 5 s), ENODEV unplugs the device instead of
// answering, any other errno answers with that error. Only feature
// reports reach the model; other report types are refused (EPIPE), and
// the kernel's notices (start, stop, open, close, output) need no answer.
//
// The fault plan's faulty report (counted over sets and gets) fails with
// its errno, or sends a short or garbled answer, and its outcome carries
// the plan's delay: the front end holds the reply (or the unplug) back
// that long. A delay the kernel does not wait for leaves it unanswered.
//
// Not thread-safe: the front end calls it under the node's lock.
#pragma once

#include <linux/uhid.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "product_spec.h"

namespace kvn::sim {

struct UhidOutcome {
  enum class Action : uint8_t {
    None,     // a notice: nothing to send
    Reply,    // send reply
    Silence,  // leave the request unanswered
    Unplug,   // destroy the device instead of answering
  };
  Action action = Action::None;
  uhid_event reply{};
  bool unplugAfterReply = false;     // the product goes once the reply is sent
  std::chrono::milliseconds delay{0};  // how long the reply or the unplug waits
  std::optional<ReportRecord> record;  // for a feature report; result as the kernel returns it
};

class UhidReports {
 public:
  UhidReports(std::unique_ptr<DeviceModel> model, std::size_t featureReportBytes);

  // Counters restart with every plan.
  void SetFaults(const FaultPlan &plan);
  // The model asked to be unplugged: the product goes after the current answer.
  void RequestUnplug() { unplugRequested_ = true; }

  UhidOutcome Answer(const uhid_event &event, std::chrono::steady_clock::time_point now);

  DeviceModel *Model() { return model_.get(); }

 private:
  UhidOutcome AnswerSet(const uhid_set_report_req &request, ReportRecord &record, bool faulty);
  UhidOutcome AnswerGet(const uhid_get_report_req &request, ReportRecord &record, bool faulty);
  void Finish(UhidOutcome &outcome, int error, ReportRecord &record, bool faulty);

  std::unique_ptr<DeviceModel> model_;
  std::size_t featureReportBytes_;
  FaultPlan faults_;
  uint32_t sets_ = 0;
  uint32_t gets_ = 0;
  uint32_t reports_ = 0;
  bool unplugRequested_ = false;
};

// The UHID_CREATE2 event that plugs in one interface of def: named as
// usbhid names it (HID_NAME, see HidName), with phys, and the product's
// serial number as its unique text (HID_UNIQ), as usbhid gives it.
uhid_event MakeCreateEvent(const ProductSpec &def, const InterfaceSpec &interface, const std::string &phys);

}  // namespace kvn::sim
