// The two transfers against a fake platform: what goes on the wire, what
// comes back, and that every transfer opens and closes once.
#include "hid/feature_report.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <vector>

#include "fake_hid_backend.h"
#include "hid/device_table.h"
#include "hid/discovery.h"
#include "hid/report_trace.h"

namespace {

using kvn::hid::ReadFeatureReport;
using kvn::hid::WriteFeatureReport;
using kvn::test::FakeHidBackend;
using kvn::test::MatchingInterface;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kVid = 0x1209;
constexpr uint16_t kPid = 0x0047;

// Each test gets its own FakeHidBackend, installed for the test's whole run and removed
// afterwards.
class FeatureReport : public ::testing::Test {
 protected:
  // One listed row with reports of dataBytes + 1 bytes.
  void ListOne(uint16_t dataBytes) {
    fake.hid = {MatchingInterface("/dev/fake0", kVid, kPid, dataBytes)};
    // Discovery uses this data length to choose which interfaces match, so it must be set before
    // FindDevices.
    kvn::hid::SetReportDataLength(dataBytes);
    ASSERT_EQ(kvn::hid::FindDevices(kVid, kPid), 1);
    kvn::hid::SelectDevice(0);
    // Discovery's own opens and closes are zeroed here so each test counts only its transfers.
    fake.openReadWriteCalls = fake.openQueryCalls = fake.closes = 0;
  }
  kvn::test::FakeInterface &Device() { return fake.hid[0]; }

  FakeHidBackend fake;
};

Bytes Counting(std::size_t n) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), uint8_t{1});
  return b;
}

// With 64 data bytes the report is 65 bytes: report id 0 first, then the 8 frame bytes, then 56
// zeros.
TEST_F(FeatureReport, AShortFrameIsPaddedWithZerosToTheWholeReport) {
  ListOne(64);
  const Bytes frame = Counting(8);
  ASSERT_TRUE(WriteFeatureReport(frame.data(), 8));
  ASSERT_EQ(fake.sent.size(), 1u);
  Bytes expected(65, 0);
  std::copy(frame.begin(), frame.end(), expected.begin() + 1);
  EXPECT_EQ(fake.sent[0], expected);
}

TEST_F(FeatureReport, ALongFrameIsCutToTheDevicesReport) {
  ListOne(8);
  const Bytes frame = Counting(64);
  ASSERT_TRUE(WriteFeatureReport(frame.data(), 64));
  // Only the first 8 frame bytes fit after the report id byte.
  EXPECT_EQ(fake.sent.at(0), (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

// Lengths 0 and -5, and a null pointer with length 0, all give 9 zero bytes, and each still counts
// as success.
TEST_F(FeatureReport, ZeroAndNegativeLengthsSendAReportOfZeros) {
  ListOne(8);
  const Bytes frame = Counting(8);
  ASSERT_TRUE(WriteFeatureReport(frame.data(), 0));
  ASSERT_TRUE(WriteFeatureReport(frame.data(), -5));
  ASSERT_TRUE(WriteFeatureReport(nullptr, 0));
  ASSERT_EQ(fake.sent.size(), 3u);
  for (const Bytes &r : fake.sent) EXPECT_EQ(r, Bytes(9, 0));
}

TEST_F(FeatureReport, NullDataWithALengthSendsNothing) {
  ListOne(8);
  EXPECT_FALSE(WriteFeatureReport(nullptr, 8));
  uint8_t *none = nullptr;
  // A null destination with a length fails before any get, so getLengths stays empty.
  EXPECT_FALSE(ReadFeatureReport(none, 8));
  EXPECT_TRUE(fake.sent.empty());
  EXPECT_TRUE(fake.getLengths.empty());
}

TEST_F(FeatureReport, EveryTransferOpensAndClosesOnce) {
  ListOne(8);
  const Bytes frame = Counting(8);
  Device().answer = Bytes(9, 0x11);
  uint8_t in[8];
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(WriteFeatureReport(frame.data(), 8));
    ASSERT_TRUE(ReadFeatureReport(in, 8));
  }
  // Three rounds of one write and one read make six read-write opens, each closed.
  EXPECT_EQ(fake.openReadWriteCalls, 6);
  EXPECT_EQ(fake.openQueryCalls, 0);
  EXPECT_EQ(fake.closes, 6);
}

TEST_F(FeatureReport, ADeviceRefusingReadWriteStillCompletesTransfers) {
  ListOne(8);
  Device().openReadWrite = false;
  // Byte 0 is the report id and is dropped; the other 8 reach the caller.
  Device().answer = {0, 9, 8, 7, 6, 5, 4, 3, 2};
  const Bytes frame = Counting(8);
  uint8_t in[8] = {};
  ASSERT_TRUE(WriteFeatureReport(frame.data(), 8));
  ASSERT_TRUE(ReadFeatureReport(in, 8));
  EXPECT_EQ(Bytes(in, in + 8), (Bytes{9, 8, 7, 6, 5, 4, 3, 2}));
  // Read-write is refused, so each of the two transfers falls back to the query open once.
  EXPECT_EQ(fake.openQueryCalls, 2);
  EXPECT_EQ(fake.closes, 2);
}

TEST_F(FeatureReport, ADeviceThatCannotBeOpenedGetsNothing) {
  ListOne(8);
  Device().openReadWrite = Device().openQuery = false;
  const Bytes frame = Counting(8);
  uint8_t in[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_FALSE(WriteFeatureReport(frame.data(), 8));
  EXPECT_FALSE(ReadFeatureReport(in, 8));
  EXPECT_TRUE(fake.sent.empty());
  EXPECT_EQ(Bytes(in, in + 8), Bytes(8, 0xAA));
  // Nothing was opened, so nothing is closed.
  EXPECT_EQ(fake.closes, 0);
}

TEST_F(FeatureReport, ReadsHandBackOnlyDataBytesAndAskForReportIdZero) {
  ListOne(64);
  Bytes answer = Counting(65);
  answer[0] = 0;
  Device().answer = answer;
  uint8_t in[10];
  std::fill(std::begin(in), std::end(in), 0xEE);
  ASSERT_TRUE(ReadFeatureReport(in, 8));
  // answer[1] to answer[8] are 2 to 9 after Counting, so the 8 data bytes read are 2 to 9.
  EXPECT_EQ(Bytes(in, in + 8), (Bytes{2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(in[8], 0xEE);  // nothing past the caller's length
  // The get asks for the whole 65-byte report, not the caller's 8 bytes.
  EXPECT_EQ(fake.getLengths.at(0), 65u);
}

TEST_F(FeatureReport, AFailedReadLeavesTheDestinationAlone) {
  ListOne(8);
  Device().answerGet = false;
  uint8_t in[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_FALSE(ReadFeatureReport(in, 8));
  EXPECT_EQ(Bytes(in, in + 8), Bytes(8, 1));
  // A failed get still closes its handle.
  EXPECT_EQ(fake.closes, 1);
}

TEST_F(FeatureReport, AShortAnswerSucceedsWithTheMissingBytesZero) {
  ListOne(8);
  Device().answer = {0, 0x41, 0x42, 0x43};
  Device().leftover = 0x99;  // whatever the driver left behind must not show
  uint8_t in[8];
  std::fill(std::begin(in), std::end(in), 0x55);
  ASSERT_TRUE(ReadFeatureReport(in, 8));
  // The fake returns 4 and fills bytes 4 to 8 with 0x99; the read keeps the 3 data bytes and
  // zeroes the rest.
  EXPECT_EQ(Bytes(in, in + 8), (Bytes{0x41, 0x42, 0x43, 0, 0, 0, 0, 0}));
}

TEST_F(FeatureReport, AnAnswerWithoutEvenTheReportIdIsAFailure) {
  ListOne(8);
  Device().answer = Bytes(9, 7);
  Device().getResult = 0;
  uint8_t in[8] = {};
  // A count of 0 does not even cover the report id byte, so the read fails although the fake
  // filled its buffer with 7s.
  EXPECT_FALSE(ReadFeatureReport(in, 8));
  EXPECT_EQ(Bytes(in, in + 8), Bytes(8, 0));
}

TEST_F(FeatureReport, ARejectedReportIsAFailure) {
  ListOne(8);
  Device().acceptSet = false;
  const Bytes frame = Counting(8);
  EXPECT_FALSE(WriteFeatureReport(frame.data(), 8));
  EXPECT_EQ(fake.closes, 1);
}

TEST_F(FeatureReport, RowsOutsideTheTableOrEmptyFailWithoutOpening) {
  ListOne(8);
  const Bytes frame = Counting(8);
  uint8_t in[8];
  // Discovery filled only row 0, so 1 and 9 are empty rows, while 10, -1 and 1 << 30 lie outside a
  // table of ten.
  for (int32_t index : {1, 9, 10, -1, 1 << 30}) {
    kvn::hid::SelectDevice(index);
    EXPECT_FALSE(WriteFeatureReport(frame.data(), 8)) << index;
    EXPECT_FALSE(ReadFeatureReport(in, 8)) << index;
  }
  EXPECT_EQ(fake.openReadWriteCalls + fake.openQueryCalls, 0);
}


// The trace sees every transfer's whole report, as the device got or gave
// it, and every failure; without a handler nothing is called.
struct TracedReport {
  int direction;
  Bytes bytes;
};
// Global because the trace handler is a plain function pointer with no context argument.
std::vector<TracedReport> gTraced;
void RecordTrace(int direction, const uint8_t *bytes, uint32_t length) {
  // A null report is kept as an empty vector, which the nothing-received case expects.
  gTraced.push_back({direction, bytes == nullptr ? Bytes{} : Bytes(bytes, bytes + length)});
}

TEST_F(FeatureReport, TheTraceSeesEveryReportAndEveryFailure) {
  ListOne(8);
  const Bytes frame = Counting(8);
  // The whole report as sent: report id 0 followed by the 8 frame bytes.
  Bytes sentReport = {0};
  sentReport.insert(sentReport.end(), frame.begin(), frame.end());
  uint8_t in[8];
  struct Case {
    const char *what;
    std::function<void(kvn::test::FakeInterface &)> setUp;
    bool write;
    int direction;
    Bytes bytes;
  };
  // Failed sends still trace the report they tried to send; a short answer traces only the 3 bytes
  // received, unpadded; a failed read traces no bytes.
  const std::vector<Case> cases = {
      {"sent", [](auto &) {}, true, KVN_ISP_TRACE_SENT, sentReport},
      {"refused", [](auto &d) { d.acceptSet = false; }, true, KVN_ISP_TRACE_SEND_FAILED, sentReport},
      {"not opened", [](auto &d) { d.openReadWrite = d.openQuery = false; }, true, KVN_ISP_TRACE_SEND_FAILED,
       sentReport},
      {"received short", [](auto &d) { d.answer = {0, 0x41, 0x42}; }, false, KVN_ISP_TRACE_RECEIVED,
       Bytes{0, 0x41, 0x42}},
      {"nothing received", [](auto &d) { d.answerGet = false; }, false, KVN_ISP_TRACE_RECEIVE_FAILED, Bytes{}},
  };
  kvn::hid::SetTraceHandler(&RecordTrace);
  for (const Case &c : cases) {
    // The device is rebuilt each round so one case's flags do not carry into the next.
    Device() = MatchingInterface("/dev/fake0", kVid, kPid, 8);
    c.setUp(Device());
    // Cleared just before the transfer so the size check sees only this case's traces.
    gTraced.clear();
    if (c.write) {
      WriteFeatureReport(frame.data(), 8);
    } else {
      ReadFeatureReport(in, 8);
    }
    ASSERT_EQ(gTraced.size(), 1u) << c.what;
    EXPECT_EQ(gTraced[0].direction, c.direction) << c.what;
    EXPECT_EQ(gTraced[0].bytes, c.bytes) << c.what;
  }
  kvn::hid::SetTraceHandler(nullptr);
  gTraced.clear();
  // With the handler cleared, a transfer adds nothing to gTraced.
  WriteFeatureReport(frame.data(), 8);
  EXPECT_TRUE(gTraced.empty());
}

}  // namespace
