// The uhid front end's answers to the kernel's events, without a kernel:
// the report id byte a USB device never sees, the errno of a model turned
// into an answer, silence or an unplug, and the device the kernel is asked
// to create.
#include <linux/input.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "scripted_model.h"
#include "uhid_reports.h"

namespace {

using kvn::sim::FaultPlan;
using kvn::sim::ReportRecord;
using kvn::sim::ScriptedModel;
using kvn::sim::UhidOutcome;
using kvn::sim::UhidReports;
using Action = UhidOutcome::Action;
using Bytes = std::vector<uint8_t>;

constexpr std::size_t kReportBytes = 64;

// Builds a set-report event the way the kernel sends one: the request id the reply must echo, the
// report number, the type and the payload. The type defaults to a feature report because only
// feature reports reach the model. The bytes are copied straight into the event's data array, so
// callers must keep them within that array; the tests send at most 65.
uhid_event SetReport(uint32_t id, uint8_t rnum, const Bytes &bytes, uint8_t rtype = UHID_FEATURE_REPORT) {
  uhid_event event{};
  event.type = UHID_SET_REPORT;
  event.u.set_report.id = id;
  event.u.set_report.rnum = rnum;
  event.u.set_report.rtype = rtype;
  event.u.set_report.size = static_cast<__u16>(bytes.size());
  std::memcpy(event.u.set_report.data, bytes.data(), bytes.size());
  return event;
}

// A get-report event carries no payload: only the request id the reply echoes, the report number
// and the type.
uhid_event GetReport(uint32_t id, uint8_t rnum, uint8_t rtype = UHID_FEATURE_REPORT) {
  uhid_event event{};
  event.type = UHID_GET_REPORT;
  event.u.get_report.id = id;
  event.u.get_report.rnum = rnum;
  event.u.get_report.rtype = rtype;
  return event;
}

// The host's buffer as hidraw hands it on: report id, then the data.
Bytes HostReport(uint8_t reportId, std::size_t dataBytes) {
  // The data bytes count up 1, 2, 3 after the id byte, so a dropped or shifted byte shows in a
  // comparison. For example, HostReport(0, 8) is {0, 1, ..., 8}, nine bytes.
  Bytes report(1 + dataBytes);
  report[0] = reportId;
  for (std::size_t i = 1; i < report.size(); ++i) report[i] = static_cast<uint8_t>(i);
  return report;
}

// The front end takes ownership of the model. A raw pointer is therefore kept before the move, so
// tests can queue answers and read what the model received. It stays valid as long as reports
// lives.
struct Device {
  ScriptedModel *model = nullptr;
  std::unique_ptr<UhidReports> reports;

  Device() {
    auto owned = std::make_unique<ScriptedModel>();
    model = owned.get();
    reports = std::make_unique<UhidReports>(std::move(owned), kReportBytes);
  }
  // Each answer is given at the present steady-clock time. The tests look at the delay an outcome
  // carries, not at how long Answer took.
  UhidOutcome Answer(const uhid_event &event) { return reports->Answer(event, std::chrono::steady_clock::now()); }
};

TEST(UhidReports, TheReportIdByteIsTakenOffASetAndPutInFrontOfAGet) {
  // Both ids are tried, so the stripping and prefixing must follow the event's report number
  // rather than a fixed byte.
  for (uint8_t reportId : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(static_cast<int>(reportId));
    Device device;
    // 65 bytes: the id byte, then 64 data bytes.
    const Bytes sent = HostReport(reportId, kReportBytes);
    const UhidOutcome set = device.Answer(SetReport(7, reportId, sent));
    ASSERT_EQ(set.action, Action::Reply);
    EXPECT_EQ(set.reply.type, UHID_SET_REPORT_REPLY);
    EXPECT_EQ(set.reply.u.set_report_reply.id, 7u);
    EXPECT_EQ(set.reply.u.set_report_reply.err, 0);
    ASSERT_EQ(device.model->Received().size(), 1u);
    // The model gets only the 64 data bytes; the id byte is stripped before it.
    EXPECT_EQ(device.model->Received()[0], Bytes(sent.begin() + 1, sent.end()));
    ASSERT_TRUE(set.record);
    EXPECT_EQ(set.record->kind, ReportRecord::Kind::SetFeature);
    EXPECT_EQ(set.record->bytes, sent);
    // The record keeps the host's whole buffer, and its length 65 as the result, as the host sees
    // them.
    EXPECT_EQ(set.record->result, 65);

    const Bytes answer = {0xA5, 0x5A, 3};
    // The second element is the errno the model answers with; 0 means the bytes are returned.
    device.model->Queue({answer, 0});
    const UhidOutcome get = device.Answer(GetReport(8, reportId));
    ASSERT_EQ(get.action, Action::Reply);
    const uhid_get_report_reply_req &reply = get.reply.u.get_report_reply;
    EXPECT_EQ(get.reply.type, UHID_GET_REPORT_REPLY);
    EXPECT_EQ(reply.id, 8u);
    EXPECT_EQ(reply.err, 0);
    ASSERT_EQ(reply.size, 4);
    // The reply is the request's id byte followed by the model's three bytes, so size 4.
    EXPECT_EQ(Bytes(reply.data, reply.data + 4), (Bytes{reportId, 0xA5, 0x5A, 3}));
    ASSERT_TRUE(get.record);
    EXPECT_EQ(get.record->bytes, (Bytes{reportId, 0xA5, 0x5A, 3}));
    EXPECT_EQ(get.record->result, 4);
  }
}

TEST(UhidReports, TheDeviceSendsAtMostItsReport) {
  Device device;
  // The model offers 200 bytes; the reply is cut to the id byte plus kReportBytes, 65 in all.
  device.model->Queue({Bytes(200, 0x11), 0});
  const UhidOutcome get = device.Answer(GetReport(1, 0));
  EXPECT_EQ(get.reply.u.get_report_reply.size, 1 + kReportBytes);
}

// What an errno of the device becomes: an error answer, no answer at all
// (the kernel gives up), or the device taken away instead of an answer.
TEST(UhidReports, AFailingRequestBecomesAnErrorSilenceOrAnUnplug) {
  struct Case {
    int error;
    Action action;
  };
  // EPIPE and EIO become error replies carrying the same errno. ETIMEDOUT gets no reply at all,
  // and ENODEV takes the device away.
  const Case cases[] = {{EPIPE, Action::Reply}, {EIO, Action::Reply}, {ETIMEDOUT, Action::Silence},
                        {ENODEV, Action::Unplug}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.error);
    Device device;
    FaultPlan plan;
    // Only the second set fails. The first must still be answered and reach the model.
    plan.failSetNumber = 2;
    plan.setErrno = c.error;
    device.reports->SetFaults(plan);
    EXPECT_EQ(device.Answer(SetReport(1, 0, HostReport(0, 8))).action, Action::Reply);
    const UhidOutcome failed = device.Answer(SetReport(2, 0, HostReport(0, 8)));
    EXPECT_EQ(failed.action, c.action);
    if (c.action == Action::Reply) {
      EXPECT_EQ(failed.reply.u.set_report_reply.err, c.error);
    }
    ASSERT_TRUE(failed.record);
    EXPECT_EQ(failed.record->result, -EIO);  // what uhid gives the host for any of them
    // The failed set never reaches the model, so it holds only the first set's bytes.
    EXPECT_EQ(device.model->Received().size(), 1u);

    // A get answered by the model with the same errno must lead to the same action as the failed
    // set.
    device.model->Queue({{}, c.error});
    const UhidOutcome get = device.Answer(GetReport(3, 0));
    EXPECT_EQ(get.action, c.action);
    if (c.action == Action::Reply) {
      EXPECT_EQ(get.reply.u.get_report_reply.err, c.error);
    }
  }
}

TEST(UhidReports, TheProductGoesAfterTheNthReportOrWhenTheModelAsks) {
  Device device;
  FaultPlan plan;
  // After the second report the product goes: that reply is still sent, with unplugAfterReply set.
  plan.unplugAfterReports = 2;
  device.reports->SetFaults(plan);
  EXPECT_FALSE(device.Answer(SetReport(1, 0, HostReport(0, 8))).unplugAfterReply);
  const UhidOutcome second = device.Answer(SetReport(2, 0, HostReport(0, 8)));
  EXPECT_EQ(second.action, Action::Reply);
  EXPECT_TRUE(second.unplugAfterReply);

  Device asked;
  // The request is used up by the next answer; the answer after it carries no unplug.
  asked.reports->RequestUnplug();
  EXPECT_TRUE(asked.Answer(SetReport(1, 0, HostReport(0, 8))).unplugAfterReply);
  EXPECT_FALSE(asked.Answer(SetReport(2, 0, HostReport(0, 8))).unplugAfterReply);

  Device silent;
  plan.failGetNumber = 1;
  plan.getErrno = ETIMEDOUT;
  // The first report both times out and is the last before the unplug. Its silence therefore turns
  // into an Unplug action.
  plan.unplugAfterReports = 1;
  silent.reports->SetFaults(plan);
  EXPECT_EQ(silent.Answer(GetReport(1, 0)).action, Action::Unplug);  // never answered, then gone
}

// The plan's one faulty report, counted over sets and gets (the refused
// output report in front counts for nothing): its failure, short or
// garbled answer, the delay its outcome carries, and an answer too late for
// the kernel, which stays unsent though the model saw the request.
TEST(UhidReports, TheNthFeatureReportShowsItsFaultAndCarriesItsDelay) {
  using kvn::sim::ReportFault;
  using std::chrono::milliseconds;
  struct Case {
    const char *name;
    uint32_t number;  // 1 and 3 are sets, 2 and 4 gets
    ReportFault fault;
    milliseconds delay;
    Action action;
    int err;          // the reply's errno
    Bytes getData;    // a faulty get's data bytes
    std::size_t setsSeen;  // sets the model took, of the two
  };
  const Bytes full{0xA0, 0xA1, 0xA2, 0xA3};
  // 300 ms is still answered, with the delay carried in the outcome. 5000 and 6000 ms are past
  // what the kernel waits, so those reports get silence, whatever the fault kind. A set answered
  // too late still reached the model, which is why setsSeen is 2 there.
  const Case cases[] = {
      {"refused set", 3, ReportFault::Fail, milliseconds(300), Action::Reply, EPIPE, {}, 1},
      {"failed get", 2, ReportFault::Fail, milliseconds(0), Action::Reply, EPIPE, {}, 2},
      {"short answer", 2, ReportFault::ShortAnswer, milliseconds(300), Action::Reply, 0, {0xA0, 0xA1}, 2},
      {"garbled answer", 4, ReportFault::GarbledAnswer, milliseconds(0), Action::Reply, 0, {0x5F, 0x5E, 0x5D, 0x5C}, 2},
      {"set answered too late", 1, ReportFault::GarbledAnswer, milliseconds(5000), Action::Silence, 0, {}, 2},
      {"get answered too late", 4, ReportFault::ShortAnswer, milliseconds(6000), Action::Silence, 0, {}, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Device device;
    FaultPlan plan;
    plan.faultReportNumber = c.number;
    plan.reportFault = c.fault;
    plan.reportErrno = EPIPE;
    plan.shortAnswerBytes = 2;
    plan.faultDelay = c.delay;
    device.reports->SetFaults(plan);
    // An output report is refused and leaves no record, and it does not advance the count that
    // faultReportNumber picks from.
    EXPECT_FALSE(device.Answer(SetReport(9, 0, HostReport(0, 8), UHID_OUTPUT_REPORT)).record);
    for (uint32_t n = 1; n <= 4; ++n) {
      // Odd numbers are sets, so reports 1 to 4 run set, get, set, get.
      const bool isSet = n % 2 == 1;
      if (!isSet) device.model->Queue({full, 0});
      const UhidOutcome outcome = device.Answer(isSet ? SetReport(n, 0, HostReport(0, 8)) : GetReport(n, 0));
      ASSERT_TRUE(outcome.record);
      const int err = isSet ? outcome.reply.u.set_report_reply.err : outcome.reply.u.get_report_reply.err;
      const uhid_get_report_reply_req &reply = outcome.reply.u.get_report_reply;
      // The id byte is skipped. max(size, 1) keeps the range from going backwards when a failed
      // get's size is 0, which gives empty data.
      const Bytes data(reply.data + 1, reply.data + std::max<int>(reply.size, 1));
      if (n != c.number) {
        EXPECT_EQ(outcome.action, Action::Reply) << "report " << n;
        EXPECT_EQ(outcome.delay.count(), 0) << "report " << n;
        EXPECT_EQ(err, 0) << "report " << n;
        if (!isSet) {
          EXPECT_EQ(data, full) << "report " << n;
        }
        continue;
      }
      EXPECT_EQ(outcome.action, c.action);
      if (c.action == Action::Silence) {
        EXPECT_EQ(outcome.record->result, -EIO);
        // A silenced report still leaves a record with -EIO. It holds a set's nine host bytes, or
        // a get's lone id byte.
        EXPECT_EQ(outcome.record->bytes.size(), isSet ? 9u : 1u);
        continue;
      }
      EXPECT_EQ(outcome.delay, c.delay);
      EXPECT_EQ(err, c.err);
      if (!isSet && c.err == 0) {
        EXPECT_EQ(data, c.getData);
      }
    }
    // A refused set never reaches the model (1 seen); every other case lets both sets through (2).
    EXPECT_EQ(device.model->Received().size(), c.setsSeen);
  }
}

TEST(UhidReports, OnlyFeatureReportsReachTheModel) {
  Device device;
  const UhidOutcome output = device.Answer(SetReport(1, 0, HostReport(0, 8), UHID_OUTPUT_REPORT));
  EXPECT_EQ(output.action, Action::Reply);
  // Output reports are refused with EPIPE, get no record and never reach the model.
  EXPECT_EQ(output.reply.u.set_report_reply.err, EPIPE);
  EXPECT_FALSE(output.record);
  const UhidOutcome input = device.Answer(GetReport(2, 0, UHID_INPUT_REPORT));
  EXPECT_EQ(input.reply.u.get_report_reply.err, EPIPE);
  EXPECT_FALSE(input.record);
  EXPECT_TRUE(device.model->Received().empty());
  // Lifecycle notices and output events get no answer at all.
  for (uint32_t notice : {UHID_START, UHID_STOP, UHID_OPEN, UHID_CLOSE, UHID_OUTPUT}) {
    uhid_event event{};
    event.type = notice;
    EXPECT_EQ(device.Answer(event).action, Action::None) << notice;
  }

  // Without a model, every feature get is refused with EPIPE rather than left unanswered.
  UhidReports without(nullptr, kReportBytes);
  const UhidOutcome stalled = without.Answer(GetReport(3, 0), std::chrono::steady_clock::now());
  EXPECT_EQ(stalled.reply.u.get_report_reply.err, EPIPE);
}

TEST(UhidReports, TheCreatedDeviceIsAUsbDeviceWithTheProductsIdsAndDescriptor) {
  kvn::sim::ProductSpec def;
  def.vendorId = 0x1209;
  def.productId = 0x7140;
  def.bcdDevice = 0x0321;
  def.manufacturer = "Orvane";
  // 200 characters cannot fit, so the name must be cut to the field's size less its terminating
  // NUL.
  def.name = std::string(200, 'n');  // longer than the kernel's field
  def.serial = "SN-7";
  def.interfaces.push_back(kvn::sim::InterfaceSpec::Of(kvn::sim::DescriptorKind::Vendor64));
  const uhid_event event = kvn::sim::MakeCreateEvent(def, def.interfaces[0], "usb-1/input0");
  const uhid_create2_req &create = event.u.create2;
  EXPECT_EQ(event.type, UHID_CREATE2);
  EXPECT_EQ(create.bus, BUS_USB);
  EXPECT_EQ(create.vendor, 0x1209u);
  EXPECT_EQ(create.product, 0x7140u);
  EXPECT_EQ(create.version, 0x0321u);
  const std::string name(reinterpret_cast<const char *>(create.name));
  EXPECT_EQ(name.size(), sizeof create.name - 1);
  // The name is the manufacturer, a space, then the product name.
  EXPECT_EQ(name.substr(0, 8), "Orvane n");  // as usbhid names it
  EXPECT_STREQ(reinterpret_cast<const char *>(create.phys), "usb-1/input0");
  EXPECT_STREQ(reinterpret_cast<const char *>(create.uniq), "SN-7");  // the serial number, as usbhid gives it
  const Bytes &descriptor = def.interfaces[0].descriptor;
  // The whole report descriptor of the chosen interface is copied into the event, with rd_size
  // matching its length.
  ASSERT_EQ(create.rd_size, descriptor.size());
  EXPECT_EQ(Bytes(create.rd_data, create.rd_data + create.rd_size), descriptor);
}

}  // namespace
