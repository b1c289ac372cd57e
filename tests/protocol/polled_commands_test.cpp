// The polled command set (0x20-0x2A) against a scripted device: each
// command's bytes, its pause before the fetch, the fetch with 0x2A, and the
// answer judged by the header of the command answered.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "protocol/isp_command.h"
#include "scripted_transport.h"

namespace kvn::test {
namespace {

using protocol::CommandResult;
using protocol::ISP_Command;

// This is the exact fetch request: command 0x2A, the two bytes every request here carries, part 0,
// and four zero bytes.
const Bytes kFetch{0x2A, 0xAA, 0x55, 0x00, 0, 0, 0, 0};

// A busy answer keeps the command's header and has four 0xF0 bytes as its tail. The engine asks
// again when it sees one.
Bytes Busy(uint8_t code, uint8_t part = 0) { return WithTail(Header(code, part), {0xF0, 0xF0, 0xF0, 0xF0}); }

// Each case gives the request bytes the command must write, the answer its fetch reads, and the
// least pause between the request and the fetch.
struct PolledCase {
  const char *name;
  std::function<CommandResult(ISP_Command &)> run;
  Bytes request;
  Bytes answer;        // empty: write-only, nothing is fetched
  double pauseMs;      // least time between the request and the fetch
};

TEST(PolledCommands, RequestPauseFetchAndAnswer) {
  std::array<uint8_t, 4> version{};
  uint16_t sum = 0;
  const PolledCase cases[] = {
      {"EnterIspMode20", [](ISP_Command &e) { return e.EnterIspMode20(); }, Header(0x20, 0),
       WithTail(Header(0x20, 0), {0x12, 0x34, 0x56, 0x78}), 10},
      {"GetFirmwareVersion21", [&](ISP_Command &e) { return e.GetFirmwareVersion21(version); }, Header(0x21, 0),
       WithTail(Header(0x21, 0), {0x00, 0x07, 0x00, 0x01}), 10},
      {"CompareIspPassword22",
       [](ISP_Command &e) { return e.CompareIspPassword22(std::array<uint8_t, 4>{0x20, 0x46, 0x13, 0x79}); },
       WithTail(Header(0x22, 0), {0x20, 0x46, 0x13, 0x79}), Ack(0x22), 10},
      {"SetEncryptionAlgorithm23", [](ISP_Command &e) { return e.SetEncryptionAlgorithm23(); }, Header(0x23, 0),
       Ack(0x23), 10},
      {"EnableErase24", [](ISP_Command &e) { return e.EnableErase24(0x0F00, 1); },
       WithTail(Header(0x24, 0), {0x00, 0x0F, 0x01, 0x00}), {}, 0},
      {"EnableProgram25", [](ISP_Command &e) { return e.EnableProgram25(100); },
       WithTail(Header(0x25, 0), {0x04, 0x00, 0x64, 0x00}), Ack(0x25), 10},
      {"GetCheckSum26", [&](ISP_Command &e) { return e.GetCheckSum26(sum); }, Header(0x26, 0),
       WithTail(Header(0x26, 0), {0xFA, 0xFA, 0x34, 0x12}), 160},
      {"ReturnUserMode27", [](ISP_Command &e) { return e.ReturnUserMode27(); }, Header(0x27, 0), {}, 0},
  };
  for (const PolledCase &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTransport device;
    ISP_Command engine{device};
    // Write-only cases queue no answer, because no fetch follows them.
    if (!c.answer.empty()) device.Answer(c.answer);
    EXPECT_EQ(c.run(engine), CommandResult::CommandOk);
    // The expected request is padded with zeros to the 8 bytes actually written, so a bare
    // Header(0x20, 0) matches a request with an empty payload.
    Bytes request = c.request;
    request.resize(8, 0);
    const auto &log = device.Log();
    // A polled command logs three transfers: the request write, the fetch write, and the fetched
    // answer's read. A write-only command logs only the request.
    ASSERT_EQ(log.size(), c.answer.empty() ? 1u : 3u) << "request, then the fetch and its read";
    EXPECT_EQ(log[0].bytes, request);
    if (c.answer.empty()) continue;
    EXPECT_EQ(log[1].bytes, kFetch);
    EXPECT_GE(MsBetween(log[0], log[1]), c.pauseMs) << "the command's pause before the fetch";
    EXPECT_GE(MsBetween(log[1], log[2]), 20.0) << "CommandDelay(10) before the fetched answer is read";
  }
  // The output parameters hold the last fetched tails. FA FA followed by 0x34, 0x12 gives the
  // checksum 0x1234, low byte first, and EnableErase24's 0x0F00 is likewise written as 0x00, 0x0F.
  EXPECT_EQ(version, (std::array<uint8_t, 4>{0x00, 0x07, 0x00, 0x01}));
  EXPECT_EQ(sum, 0x1234);
}

// The fetched answer must carry the header of the command it answers, part
// number included, never the fetch's own; the status is that command's.
TEST(PolledCommands, AnswersAreJudgedByTheAnsweredCommand) {
  std::array<uint8_t, 4> version{};
  uint16_t sum = 0;
  // Each case is a command, a single answer to its fetch, and the result that answer must produce.
  struct Judged {
    const char *name;
    std::function<CommandResult(ISP_Command &)> run;
    Bytes answer;
    CommandResult result;
  };
  const Judged cases[] = {
      {"version with the fetch's header", [&](ISP_Command &e) { return e.GetFirmwareVersion21(version); },
       Ack(0x2A), CommandResult::HeaderMismatch},
      {"password with another part", [](ISP_Command &e) { return e.CompareIspPassword22(std::array<uint8_t, 4>{}); },
       Ack(0x22, 1), CommandResult::HeaderMismatch},
      {"password not acknowledged",
       [](ISP_Command &e) { return e.CompareIspPassword22(std::array<uint8_t, 4>{}); },
       WithTail(Header(0x22, 0), {0xFA, 0xFA, 0xFA, 0xFB}), CommandResult::ResponseMismatch},
      {"checksum without FA FA", [&](ISP_Command &e) { return e.GetCheckSum26(sum); },
       WithTail(Header(0x26, 0), {0xFA, 0xFB, 0, 0}), CommandResult::ResponseMismatch},
      {"erase status of another command", [](ISP_Command &e) { return e.ReadEraseStatus24(); }, Ack(0x2A),
       CommandResult::HeaderMismatch},
      {"erase status not acknowledged", [](ISP_Command &e) { return e.ReadEraseStatus24(); },
       WithTail(Header(0x24, 0), {0xFA, 0xFA, 0xFA, 0x00}), CommandResult::ResponseMismatch},
  };
  // One answer is queued per case, so each verdict rests on the first fetched answer alone.
  for (const Judged &c : cases) {
    ScriptedTransport device;
    ISP_Command engine{device};
    device.Answer(c.answer);
    EXPECT_EQ(c.run(engine), c.result) << c.name;
  }
}

// ReadEraseStatus24 sends no 0x24 request of its own. Its only write is the fetch.
TEST(PolledCommands, ReadEraseStatusOnlyFetches) {
  ScriptedTransport device;
  ISP_Command engine{device};
  device.Answer(Ack(0x24));
  EXPECT_EQ(engine.ReadEraseStatus24(), CommandResult::CommandOk);
  ASSERT_EQ(device.Writes().size(), 1u);
  EXPECT_EQ(device.Writes()[0].bytes, kFetch);
}

// A busy device is asked again, 50 answers at most; what then stands is
// judged by the command: a status check fails, a header-only read passes.
TEST(PolledCommands, BusyAnswersUpToFifty) {
  // The same count of busy answers is run through a command whose tail must acknowledge it and
  // through a read that only checks the header.
  struct Busyness {
    int busyAnswers;
    CommandResult password;  // an acknowledged command
    CommandResult version;   // a header-only read
  };
  // With 49 busy answers, the acknowledgement arrives on read 50 and passes. With 50, polling
  // stops at read 50 on a busy answer: its 0xF0 tail fails the password check, but the version
  // read accepts it because the header matches.
  for (const Busyness &c : {Busyness{49, CommandResult::CommandOk, CommandResult::CommandOk},
                            Busyness{50, CommandResult::ResponseMismatch, CommandResult::CommandOk}}) {
    SCOPED_TRACE(c.busyAnswers);
    ScriptedTransport device;
    ISP_Command engine{device};
    for (int i = 0; i < c.busyAnswers; ++i) device.Answer(Busy(0x22));
    device.Answer(Ack(0x22));
    EXPECT_EQ(engine.CompareIspPassword22(std::array<uint8_t, 4>{}), c.password);
    // The read count is capped at 50, so both 49 and 50 busy answers give 50 reads.
    EXPECT_EQ(device.Reads().size(), std::min(c.busyAnswers + 1, 50)) << "never a 51st read";

    std::array<uint8_t, 4> version{};
    ScriptedTransport other;
    // SetTransport points the same engine at a new script, so the version read starts with an
    // empty log.
    engine.SetTransport(other);
    for (int i = 0; i < c.busyAnswers; ++i) other.Answer(Busy(0x21));
    other.Answer(WithTail(Header(0x21, 0), {1, 2, 3, 4}));
    EXPECT_EQ(engine.GetFirmwareVersion21(version), c.version);
    // When polling ends on a busy answer, its 0xF0 tail is what lands in version.
    EXPECT_EQ(version, c.busyAnswers < 50 ? (std::array<uint8_t, 4>{1, 2, 3, 4})
                                          : (std::array<uint8_t, 4>{0xF0, 0xF0, 0xF0, 0xF0}));
  }

  // Busy twice, then the third read fails.
  ScriptedTransport device;
  ISP_Command engine{device};
  // A failed read during polling ends the command with ReadFailed instead of another fetch.
  device.Answer(Busy(0x23));
  device.Answer(Busy(0x23));
  device.FailRead();
  EXPECT_EQ(engine.SetEncryptionAlgorithm23(), CommandResult::ReadFailed);
}

TEST(PolledCommands, EnterIspModeIsWrittenOnceMoreAfterAnotherHeader) {
  // Each case lists the answers to successive fetches, the expected result, and how many times the
  // full 0x20 request is written.
  struct Tries {
    const char *name;
    std::vector<Bytes> answers;  // empty bytes: the read fails
    CommandResult result;
    std::size_t requests;
  };
  const Tries cases[] = {
      {"first answer matches", {Ack(0x20)}, CommandResult::CommandOk, 1},
      {"second answer matches", {Ack(0x21), Header(0x20, 0)}, CommandResult::CommandOk, 2},
      {"neither matches", {Ack(0x21), Ack(0x21)}, CommandResult::HeaderMismatch, 2},
      {"a failed read is not resent", {{}}, CommandResult::ReadFailed, 1},
  };
  for (const Tries &c : cases) {
    ScriptedTransport device;
    ISP_Command engine{device};
    // An empty entry stands for a read that fails rather than an answer.
    for (const Bytes &answer : c.answers) answer.empty() ? device.FailRead() : device.Answer(answer);
    EXPECT_EQ(engine.EnterIspMode20(), c.result) << c.name;
    std::size_t requests = 0;
    // Only writes equal to the full 0x20 request are counted, so fetch writes are left out of the
    // count.
    for (const Transfer &t : device.Writes()) requests += t.bytes == WithTail(Header(0x20, 0), {0, 0, 0, 0}) ? 1 : 0;
    EXPECT_EQ(requests, c.requests) << c.name;
  }
}

// SetCodeOption28 sends the first four option bytes as part 0 and the last four as part 1. Each
// part is a request, a fetch and a read, which makes six transfers, with log[3] being part 1's
// request.
TEST(PolledCommands, CodeOptionParts) {
  ScriptedTransport device;
  ISP_Command engine{device};
  device.Answer(Ack(0x28, 0));
  device.Answer(Ack(0x28, 1));
  EXPECT_EQ(engine.SetCodeOption28(std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}), CommandResult::CommandOk);
  const auto log = device.Log();
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0].bytes, (Bytes{0x28, 0xAA, 0x55, 0x00, 1, 2, 3, 4}));
  EXPECT_EQ(log[3].bytes, (Bytes{0x28, 0xAA, 0x55, 0x01, 5, 6, 7, 8}));
  EXPECT_GE(MsBetween(log[0], log[1]), 10.0) << "CommandDelay(5) before part 0's fetch";
  EXPECT_GE(MsBetween(log[3], log[4]), 100.0) << "CommandDelay(50) before part 1's fetch";

  // Part 0 not acknowledged: part 1 is never sent.
  device.ClearLog();
  // A tail ending in 0x00 is not an acknowledgement. Only part 0's request and its fetch are
  // written before the command returns ResponseMismatch.
  device.Answer(WithTail(Header(0x28, 0), {0xFA, 0xFA, 0xFA, 0x00}));
  EXPECT_EQ(engine.SetCodeOption28(std::array<uint8_t, 8>{}), CommandResult::ResponseMismatch);
  EXPECT_EQ(device.Writes().size(), 2u);

  device.ClearLog();
  // GetCodeOption29 fetches two parts, and each four-byte tail fills one half of the option. Part
  // 0's request and fetch come first, so Writes()[2] is part 1's request.
  device.Answer(WithTail(Header(0x29, 0), {1, 2, 3, 4}));
  device.Answer(WithTail(Header(0x29, 1), {5, 6, 7, 8}));
  std::array<uint8_t, 8> option{};
  EXPECT_EQ(engine.GetCodeOption29(option), CommandResult::CommandOk);
  EXPECT_EQ(option, (std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(device.Writes()[2].bytes, (Bytes{0x29, 0xAA, 0x55, 0x01, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace kvn::test
