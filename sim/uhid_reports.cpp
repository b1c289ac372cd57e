/*
 * Turns each event the kernel sends one emulated interface into an outcome: a reply, silence, an
 * unplug, or nothing for notices. Answer counts only feature reports and asks the fault plan
 * whether the next one is faulty. It then hands the request to AnswerSet or AnswerGet, which pick
 * an errno in fixed precedence: the plan's numbered set or get failure, then the faulty report's
 * Fail, then a missing model, then the model itself. Finish maps that errno to an action and fills
 * the record; Answer then folds in a due unplug.
 */
#include "uhid_reports.h"

#include <linux/input.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kvn::sim {
namespace {

// Every failure of a uhid device reaches the host as EIO.
constexpr long kKernelError = -EIO;

// At most N-1 bytes are copied and a zero always follows them, so longer text is cut: with N =
// 128, a 200-byte name keeps 127 bytes.
template <std::size_t N>
void CopyText(__u8 (&field)[N], const std::string &text) {
  const std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = 0;
}

}  // namespace

// The size is capped one below UHID_DATA_MAX because AnswerGet puts the report id in front, and 1
// + sent must still fit reply.data.
UhidReports::UhidReports(std::unique_ptr<DeviceModel> model, std::size_t featureReportBytes)
    : model_(std::move(model)), featureReportBytes_(std::min<std::size_t>(featureReportBytes, UHID_DATA_MAX - 1)) {}

// Counting restarts so that failSetNumber, failGetNumber and the faulty report number all count
// from this plan on; a pending RequestUnplug is kept.
void UhidReports::SetFaults(const FaultPlan &plan) {
  faults_ = plan;
  sets_ = gets_ = reports_ = 0;
}

UhidOutcome UhidReports::Answer(const uhid_event &event, std::chrono::steady_clock::time_point now) {
  UhidOutcome outcome;
  ReportRecord record;
  record.time = now;
  // Only feature reports count; a request of another type is refused
  // before it is counted.
  const bool faulty = faults_.IsFaultyReport(reports_ + 1);
  if (event.type == UHID_SET_REPORT) {
    outcome = AnswerSet(event.u.set_report, record, faulty);
  } else if (event.type == UHID_GET_REPORT) {
    outcome = AnswerGet(event.u.get_report, record, faulty);
  } else {
    return outcome;  // start, stop, open, close, output: notices
  }
  // Only Finish sets record, and only feature reports reach Finish, so refused report types never
  // advance reports_.
  if (outcome.record) {
    ++reports_;
    // An unplugAfterReports of 0 turns this off; with 3, the third counted feature report is the
    // one that takes the product away.
    const bool due = faults_.unplugAfterReports != 0 && reports_ >= faults_.unplugAfterReports;
    if (outcome.action == UhidOutcome::Action::Reply && (due || unplugRequested_)) outcome.unplugAfterReply = true;
    // A reply is still sent before the unplug, while a silenced request becomes an unplug in its
    // place; an ENODEV Unplug stays as it is.
    if (outcome.action == UhidOutcome::Action::Silence && (due || unplugRequested_)) {
      outcome.action = UhidOutcome::Action::Unplug;
    }
    // The model's request is used up by the first counted feature report, whatever its action.
    unplugRequested_ = false;
  }
  return outcome;
}

UhidOutcome UhidReports::AnswerSet(const uhid_set_report_req &request, ReportRecord &record, bool faulty) {
  UhidOutcome outcome;
  outcome.action = UhidOutcome::Action::Reply;
  outcome.reply.type = UHID_SET_REPORT_REPLY;
  outcome.reply.u.set_report_reply.id = request.id;
  if (request.rtype != UHID_FEATURE_REPORT) {
    outcome.reply.u.set_report_reply.err = EPIPE;
    return outcome;
  }
  // The record keeps the bytes as hidraw passed them, id first; a write of size 0 records only its
  // report number.
  const std::size_t size = std::min<std::size_t>(request.size, UHID_DATA_MAX);
  ++sets_;
  record.kind = ReportRecord::Kind::SetFeature;
  // The host's bytes as hidraw took them: the report id, then the data.
  record.bytes.assign(request.data, request.data + size);
  if (record.bytes.empty()) record.bytes.push_back(request.rnum);
  record.result = static_cast<long>(size);

  int error = 0;
  // failSetNumber counts set requests only: with 2, the second feature set since the plan fails
  // with setErrno, ahead of the faulty report and the model.
  if (faults_.failSetNumber != 0 && sets_ == faults_.failSetNumber) {
    error = faults_.setErrno;
  } else if (faulty && faults_.reportFault == ReportFault::Fail) {
    error = faults_.reportErrno;
  } else if (!model_) {
    error = EPIPE;
  } else {
    // A USB device never sees the report id byte in front of the data.
    const uint8_t *data = size > 0 ? request.data + 1 : request.data;
    error = model_->OnSetFeature(request.rnum, data, size > 0 ? size - 1 : 0);
  }
  Finish(outcome, error, record, faulty);
  // The errno is written after Finish; for an Unplug or a Silence the reply is never sent anyway.
  outcome.reply.u.set_report_reply.err = static_cast<__u16>(error);
  return outcome;
}

UhidOutcome UhidReports::AnswerGet(const uhid_get_report_req &request, ReportRecord &record, bool faulty) {
  UhidOutcome outcome;
  outcome.action = UhidOutcome::Action::Reply;
  outcome.reply.type = UHID_GET_REPORT_REPLY;
  uhid_get_report_reply_req &reply = outcome.reply.u.get_report_reply;
  reply.id = request.id;
  if (request.rtype != UHID_FEATURE_REPORT) {
    reply.err = EPIPE;
    return outcome;
  }
  ++gets_;
  record.kind = ReportRecord::Kind::GetFeature;
  record.bytes.assign(1, request.rnum);

  int error = 0;
  // The model may lower sent; it is clamped to the buffer, so it never exceeds
  // featureReportBytes_.
  std::size_t sent = featureReportBytes_;
  if (faults_.failGetNumber != 0 && gets_ == faults_.failGetNumber) {
    error = faults_.getErrno;
  } else if (faulty && faults_.reportFault == ReportFault::Fail) {
    error = faults_.reportErrno;
  } else if (!model_) {
    error = EPIPE;
  } else {
    std::vector<uint8_t> answer(featureReportBytes_, 0);
    error = model_->OnGetFeature(request.rnum, answer.data(), answer.size(), sent);
    sent = std::min(sent, answer.size());
    if (faulty) faults_.DamageAnswer(answer.data(), sent);
    if (error == 0) {
      // The report id goes first, where the kernel's USB driver puts it.
      reply.data[0] = request.rnum;
      std::copy_n(answer.begin(), sent, reply.data + 1);
      // With a 64-byte feature report fully sent, the reply, the record's bytes and its result are
      // each 65 bytes long. On error the reply keeps size 0 and the record only the report number.
      reply.size = static_cast<__u16>(1 + sent);
      record.bytes.insert(record.bytes.end(), answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(sent));
      record.result = static_cast<long>(1 + sent);
    }
  }
  Finish(outcome, error, record, faulty);
  reply.err = static_cast<__u16>(error);
  return outcome;
}

void UhidReports::Finish(UhidOutcome &outcome, int error, ReportRecord &record, bool faulty) {
  // A lost answer and ETIMEDOUT both leave the request unanswered, so the host sees EIO. A get
  // record drops any data back to the bare report number, because nothing reached the host.
  if (error == ETIMEDOUT || (faulty && faults_.AnswerIsLost())) {
    outcome.action = UhidOutcome::Action::Silence;
    record.result = kKernelError;
    if (record.kind == ReportRecord::Kind::GetFeature) record.bytes.resize(1);
  } else if (error == ENODEV) {
    outcome.action = UhidOutcome::Action::Unplug;
  }
  // Any errno becomes -EIO in the record, since the kernel passes the device's failure on as EIO
  // whatever it was.
  if (error != 0) record.result = kKernelError;
  // The plan's delay holds back only the reply or the unplug of the faulty report; a silenced
  // request has nothing to delay.
  if (faulty && outcome.action != UhidOutcome::Action::Silence) outcome.delay = faults_.faultDelay;
  outcome.record = std::move(record);
}

uhid_event MakeCreateEvent(const ProductSpec &def, const InterfaceSpec &interface, const std::string &phys) {
  uhid_event event{};
  event.type = UHID_CREATE2;
  uhid_create2_req &create = event.u.create2;
  CopyText(create.name, HidName(def));
  CopyText(create.phys, phys);
  CopyText(create.uniq, def.serial);
  // The descriptor is cut to the room in rd_data, and rd_size always matches the bytes copied; the
  // zeroed event ends every text field.
  const std::size_t size = std::min<std::size_t>(interface.descriptor.size(), sizeof create.rd_data);
  std::copy_n(interface.descriptor.begin(), size, create.rd_data);
  create.rd_size = static_cast<__u16>(size);
  create.bus = BUS_USB;
  create.vendor = def.vendorId;
  create.product = def.productId;
  create.version = def.bcdDevice;
  create.country = 0;
  return event;
}

}  // namespace kvn::sim
