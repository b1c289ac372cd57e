// The emulator's option texts, models and descriptors, without a testbed.
#include <gtest/gtest.h>

#include <cerrno>

#include "descriptors.h"
#include "device_options.h"
#include "echo_model.h"
#include "hex_text.h"
#include "hid/report_descriptor.h"
#include "model_table.h"
#include "scripted_model.h"

namespace {

using kvn::sim::DescriptorKind;
using kvn::sim::DeviceOptions;
using kvn::sim::ParseDeviceOptions;
using Bytes = std::vector<uint8_t>;

// Commas separate keys, so values may hold spaces. answers is not a framework key. Because the
// chosen scripted model takes it, it is kept in o.options.
TEST(DeviceOptionsText, AllFrameworkKeys) {
  DeviceOptions o;
  std::string error;
  ASSERT_TRUE(ParseDeviceOptions("vid=0x1209,pid=71,report=keyboard+64+8+id,model=scripted,name=My pad,bcd=0x0210,"
                                 "manufacturer=Orvane Ltd,serial=SN 7,port=1-3.1,"
                                 "fail-set=3:EIO,fail-get=2,unplug-after=9,refuse-rw=1,answers=0102",
                                 o, error))
      << error;
  EXPECT_EQ(o.vendorId, 0x1209);
  EXPECT_EQ(o.productId, 71);
  // The report= list keeps its order. The id part selects the 64-byte interface with a report id.
  EXPECT_EQ(o.interfaces, (std::vector<DescriptorKind>{DescriptorKind::Keyboard, DescriptorKind::Vendor64,
                                                       DescriptorKind::Vendor8, DescriptorKind::Vendor64WithReportId}));
  ASSERT_NE(o.model, nullptr);
  EXPECT_EQ(o.model->name, "scripted");
  EXPECT_EQ(o.name, "My pad");
  EXPECT_EQ(o.manufacturer, "Orvane Ltd");
  EXPECT_EQ(o.serial, "SN 7");
  EXPECT_EQ(o.port, "1-3.1");
  EXPECT_EQ(o.bcdDevice, 0x0210);
  EXPECT_EQ(o.faults.failSetNumber, 3u);
  EXPECT_EQ(o.faults.setErrno, EIO);
  EXPECT_EQ(o.faults.failGetNumber, 2u);
  // fail-get=2 names no errno, so the get fails with EPIPE.
  EXPECT_EQ(o.faults.getErrno, EPIPE);
  EXPECT_EQ(o.faults.unplugAfterReports, 9u);
  EXPECT_TRUE(o.faults.refuseReadWrite);
  EXPECT_EQ(o.options.at("answers"), "0102");
}

// With only vid and pid there is one 64-byte interface, the echo model, and no faults.
TEST(DeviceOptionsText, Defaults) {
  DeviceOptions o;
  std::string error;
  ASSERT_TRUE(ParseDeviceOptions("vid=1,pid=2", o, error)) << error;
  EXPECT_EQ(o.interfaces, std::vector<DescriptorKind>{DescriptorKind::Vendor64});
  EXPECT_EQ(o.model->name, "echo");
  EXPECT_EQ(o.faults.failSetNumber, 0u);
  EXPECT_FALSE(o.faults.refuseReadWrite);
}

// Each text must be refused and must leave an error. Refused are: empty text, a missing vid or
// pid, vendor id 0 or above 0xFFFF, a repeated key, an unknown report size or a trailing +, an
// unknown model, answers for the echo model, a fault number or unplug count of 0, an unknown errno
// name, a refuse-rw value other than a number, a key with no = or no name, an empty name or
// serial, and a malformed number.
TEST(DeviceOptionsText, RefusesWhatItCannotUse) {
  for (const char *text : {"", "pid=2", "vid=1", "vid=0,pid=2", "vid=0x10000,pid=2", "vid=1,pid=2,pid=3",
                           "vid=1,pid=2,report=16", "vid=1,pid=2,report=64+", "vid=1,pid=2,model=none",
                           "vid=1,pid=2,answers=01", "vid=1,pid=2,fail-set=0", "vid=1,pid=2,fail-get=1:EWHAT",
                           "vid=1,pid=2,unplug-after=0", "vid=1,pid=2,refuse-rw=yes", "vid=1,pid=2,junk",
                           "vid=1,pid=2,=3", "vid=1,pid=2,name=", "vid=1,pid=2,serial=", "vid=x1,pid=2"}) {
    DeviceOptions o;
    std::string error;
    EXPECT_FALSE(ParseDeviceOptions(text, o, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

// An errno may be a symbolic name in its usual upper case or a positive decimal number. 0 and
// lower-case names are refused.
TEST(DeviceOptionsText, ErrnoNamesAndNumbers) {
  int e = 0;
  ASSERT_TRUE(kvn::sim::ParseErrno("ETIMEDOUT", e));
  EXPECT_EQ(e, ETIMEDOUT);
  ASSERT_TRUE(kvn::sim::ParseErrno("19", e));
  EXPECT_EQ(e, 19);
  EXPECT_FALSE(kvn::sim::ParseErrno("0", e));
  EXPECT_FALSE(kvn::sim::ParseErrno("epipe", e));
}

// Parsing takes either letter case, while HexText always writes upper case. An odd digit count or
// a non-hex digit fails the whole text.
TEST(HexText, RoundTripAndRefusals) {
  Bytes b;
  ASSERT_TRUE(kvn::sim::ParseHexBytes("00a1FF", b));
  EXPECT_EQ(b, (Bytes{0x00, 0xA1, 0xFF}));
  EXPECT_EQ(kvn::sim::HexText(b.data(), b.size()), "00A1FF");
  EXPECT_FALSE(kvn::sim::ParseHexBytes("abc", b));
  EXPECT_FALSE(kvn::sim::ParseHexBytes("0g", b));
  uint64_t n = 0;
  // The second argument is the inclusive maximum, so 0xFFFF passes and 65536 fails. A bare 0x and
  // a value beyond 64 bits are refused.
  EXPECT_TRUE(kvn::sim::ParseNumber("0xFFFF", 0xFFFF, n));
  EXPECT_EQ(n, 0xFFFFu);
  EXPECT_FALSE(kvn::sim::ParseNumber("65536", 0xFFFF, n));
  EXPECT_FALSE(kvn::sim::ParseNumber("0x", 0xFFFF, n));
  EXPECT_FALSE(kvn::sim::ParseNumber("99999999999999999999999", UINT64_MAX, n));
}

// Keys must match exactly. "answer" is not "answers", and the empty key is taken by no model.
// Every listed model must build from empty options.
TEST(ModelTable, NamesKeysAndFactories) {
  ASSERT_NE(kvn::sim::FindModel("echo"), nullptr);
  const kvn::sim::ModelEntry *scripted = kvn::sim::FindModel("scripted");
  ASSERT_NE(scripted, nullptr);
  EXPECT_TRUE(kvn::sim::ModelTakesKey(*scripted, "answers"));
  EXPECT_TRUE(kvn::sim::ModelTakesKey(*scripted, "loop"));
  EXPECT_FALSE(kvn::sim::ModelTakesKey(*scripted, "answer"));
  EXPECT_FALSE(kvn::sim::ModelTakesKey(*kvn::sim::FindModel("echo"), ""));
  EXPECT_EQ(kvn::sim::FindModel("nothing"), nullptr);
  for (const char *name : {"echo", "scripted"}) {
    std::string error;
    EXPECT_NE(kvn::sim::FindModel(name)->make(kvn::sim::ModelOptions{}, error), nullptr) << name << ": " << error;
  }
}

// Before any set, the echo model answers zeros. After a 4-byte set, a 6-byte get is padded with
// zeros and sent reports all 6 bytes. A 2-byte buffer gets only the first 2.
TEST(EchoModel, AnswersTheLastReportPaddedWithZeros) {
  kvn::sim::EchoModel echo;
  uint8_t answer[6] = {};
  std::size_t sent = 6;
  ASSERT_EQ(echo.OnGetFeature(0, answer, 6, sent), 0);
  EXPECT_EQ(Bytes(answer, answer + 6), Bytes(6, 0));
  const uint8_t data[4] = {1, 2, 3, 4};
  ASSERT_EQ(echo.OnSetFeature(0, data, 4), 0);
  ASSERT_EQ(echo.OnGetFeature(0, answer, 6, sent), 0);
  EXPECT_EQ(sent, 6u);
  EXPECT_EQ(Bytes(answer, answer + 6), (Bytes{1, 2, 3, 4, 0, 0}));
  uint8_t small[2] = {};
  ASSERT_EQ(echo.OnGetFeature(0, small, 2, sent), 0);
  EXPECT_EQ(Bytes(small, small + 2), (Bytes{1, 2}));
}

// "+" separates answers, so "0102++0A0B0C" scripts three: 01 02, an empty one, and 0A 0B 0C. The
// empty answer sends 0 bytes. The 3-byte answer is cut to the 2-byte buffer. A fourth get finds
// none left and fails with EPIPE.
TEST(ScriptedModel, AnswersInTurnThenStallsOrLoops) {
  std::string error;
  auto model = kvn::sim::MakeScriptedModel({{"answers", "0102++0A0B0C"}}, error);
  ASSERT_NE(model, nullptr) << error;
  uint8_t answer[2];
  std::size_t sent = 2;
  ASSERT_EQ(model->OnGetFeature(0, answer, 2, sent), 0);
  EXPECT_EQ(sent, 2u);
  EXPECT_EQ(Bytes(answer, answer + 2), (Bytes{1, 2}));
  sent = 2;
  ASSERT_EQ(model->OnGetFeature(0, answer, 2, sent), 0);
  EXPECT_EQ(sent, 0u);  // an empty answer
  sent = 2;
  ASSERT_EQ(model->OnGetFeature(0, answer, 2, sent), 0);
  EXPECT_EQ(sent, 2u);  // cut to the room there is
  EXPECT_EQ(Bytes(answer, answer + 2), (Bytes{0x0A, 0x0B}));
  EXPECT_EQ(model->OnGetFeature(0, answer, 2, sent), EPIPE);

  // With loop=1 the single answer 55 is given again on every get instead of running out.
  auto looping = kvn::sim::MakeScriptedModel({{"answers", "55"}, {"loop", "1"}}, error);
  ASSERT_NE(looping, nullptr);
  for (int i = 0; i < 3; ++i) {
    sent = 2;
    ASSERT_EQ(looping->OnGetFeature(0, answer, 2, sent), 0);
    EXPECT_EQ(answer[0], 0x55);
  }
}

// A queued answer can carry an errno instead of bytes. FailNextSet affects only the next set, and
// the failed set is not kept in Received. Answering the queued error uses it up.
TEST(ScriptedModel, ScriptedErrorsAndReceivedReports) {
  kvn::sim::ScriptedModel model;
  model.Queue({{}, ETIMEDOUT});
  model.FailNextSet(EIO);
  const uint8_t data[3] = {7, 8, 9};
  EXPECT_EQ(model.OnSetFeature(0, data, 3), EIO);
  EXPECT_EQ(model.OnSetFeature(0, data, 3), 0);
  EXPECT_EQ(model.Received(), (std::vector<Bytes>{{7, 8, 9}}));
  uint8_t answer[1];
  std::size_t sent = 1;
  EXPECT_EQ(model.OnGetFeature(0, answer, 1, sent), ETIMEDOUT);
  EXPECT_EQ(model.AnswersLeft(), 0u);
}

// The length the parser reads includes the report id byte: 64 data bytes give 65, and 8 give 9.
// Only the report-id kind names id 1. The keyboard has no feature report, so its length is 0.
TEST(Descriptors, WhatTheLibraryReadsFromEachKind) {
  struct Expect {
    DescriptorKind kind;
    uint32_t length;
    uint8_t reportId;
  };
  for (const Expect &e : {Expect{DescriptorKind::Vendor64, 65, 0}, Expect{DescriptorKind::Vendor8, 9, 0},
                          Expect{DescriptorKind::Vendor64WithReportId, 65, 1},
                          Expect{DescriptorKind::Keyboard, 0, 0}}) {
    const Bytes d = kvn::sim::DescriptorBytes(e.kind);
    const auto caps = kvn::hid::ParseReportDescriptor(d.data(), d.size());
    ASSERT_TRUE(caps.parsed);
    EXPECT_EQ(caps.featureReportByteLength, e.length);
    EXPECT_EQ(caps.firstFeatureValueReportId, e.reportId);
  }
  EXPECT_EQ(kvn::sim::DescriptorKindByName("keyboard"), DescriptorKind::Keyboard);
  // Kinds are found by name, not by report length, so "65" finds nothing.
  EXPECT_FALSE(kvn::sim::DescriptorKindByName("65").has_value());
}

}  // namespace
