// The protocol's pauses as lower bounds: CommandDelay(n) lasts at least 2n,
// every command waits its pause between request and answer, and the long
// write-only forms pause before they write.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <thread>
#include <vector>

#include "protocol/delays.h"
#include "protocol/isp_command.h"
#include "scripted_transport.h"

namespace kvn::test {
namespace {

using protocol::CommandResult;
using protocol::ISP_Command;

// Elapsed milliseconds are returned as a double, so fractions of a millisecond still count against
// the bounds.
double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Only a lower bound is checked, 2n ms per CommandDelay(n). For example, CommandDelay(10) must
// take at least 20 ms, since scheduling can make a pause longer but must never make it shorter.
TEST(Delays, CommandDelayIsSleepThenSpinOfTheSameLength) {
  for (uint32_t ms : {1u, 5u, 10u}) {
    const auto start = Clock::now();
    protocol::CommandDelay(ms);
    EXPECT_GE(MsSince(start), 2.0 * ms) << "CommandDelay(" << ms << ")";
  }
}

// SpinDelay(n) must last at least n ms, for example at least 7 ms for SpinDelay(7).
TEST(Delays, SpinDelayWaitsAtLeastItsTime) {
  for (uint32_t ms : {1u, 3u, 7u}) {
    const auto start = Clock::now();
    protocol::SpinDelay(ms);
    EXPECT_GE(MsSince(start), 1.0 * ms) << "SpinDelay(" << ms << ")";
  }
}

// The pauses sleep for most of their time and spin the rest: whatever the
// sleep's lateness or the margin kept before the deadline, no pause may end
// early, also when several threads pause at once and share that margin.
TEST(Delays, NoPauseIsEverShorterThanNominal) {
  // Each series is one pause, the least time it may take, and how many calls each thread makes on
  // how many threads.
  struct Series {
    const char *name;
    std::function<void()> pause;
    std::chrono::nanoseconds nominal;
    int calls;
    int threads;
  };
  // Many short calls are made so that a rare early return shows up. CommandDelay(1) is held to 2
  // ms by the 2n bound.
  const Series series[] = {
      {"SpinDelay(1)", [] { protocol::SpinDelay(1); }, std::chrono::milliseconds(1), 1000, 1},
      {"CommandDelay(1)", [] { protocol::CommandDelay(1); }, std::chrono::milliseconds(2), 250, 1},
      {"SpinDelay(2)", [] { protocol::SpinDelay(2); }, std::chrono::milliseconds(2), 250, 1},
      {"SpinDelay(1) on four threads", [] { protocol::SpinDelay(1); }, std::chrono::milliseconds(1), 300, 4},
  };
  for (const Series &s : series) {
    // Each thread keeps its own shortest time, starting at the largest duration so its first call
    // sets it. Because each thread writes only its own slot, no lock is needed.
    std::vector<Clock::duration> shortest(static_cast<std::size_t>(s.threads), Clock::duration::max());
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < shortest.size(); ++t)
      threads.emplace_back([&s, &out = shortest[t]] {
        for (int i = 0; i < s.calls; ++i) {
          const auto start = Clock::now();
          s.pause();
          out = std::min(out, Clock::now() - start);
        }
      });
    for (std::thread &t : threads) t.join();
    // The shortest call across all threads is compared with the bound. With four threads of 300
    // calls, that is the least of 1200 calls.
    const Clock::duration least = *std::min_element(shortest.begin(), shortest.end());
    EXPECT_GE(least, s.nominal) << s.name << ": shortest of " << s.calls * s.threads << " calls was "
                                << std::chrono::duration<double, std::micro>(least).count() << " us";
  }
}

// Each case is one command run on the engine, the answer scripted for it, and the least
// milliseconds allowed between the request's write and the answer's read.
struct Case {
  const char *name;
  std::function<CommandResult(ISP_Command &)> run;
  Bytes answer;
  double minWriteToReadMs;
};

// Each command here writes once and reads once, so the log holds exactly two transfers, and
// MsBetween of them measures the pause in between.
TEST(CommandPauses, AnswerIsReadNoEarlierThanTheCommandsPause) {
  // These are output parameters the lambdas capture by reference. Only the result and the timing
  // are checked here.
  std::array<uint8_t, 4> version{};
  std::array<uint8_t, 4> second{};
  uint16_t sum = 0;
  const std::vector<Case> cases = {
      {"GetFirmwareVersion01", [&](ISP_Command &e) { return e.GetFirmwareVersion01(version); },
       Header(0x01, 0), 10},
      {"GetFirmwareVersion01Long",
       [&](ISP_Command &e) { return e.GetFirmwareVersion01Long(version, second); }, Header(0x01, 0), 20},
      {"CompareIspPassword02",
       [&](ISP_Command &e) { return e.CompareIspPassword02(std::array<uint8_t, 4>{}); }, Ack(0x02), 10},
      {"SetEncryptionAlgorithm03", [&](ISP_Command &e) { return e.SetEncryptionAlgorithm03(); },
       Ack(0x03), 10},
      {"EnableProgram05", [&](ISP_Command &e) { return e.EnableProgram05(0, 1); }, Ack(0x05), 10},
      {"EnableProgram05Long", [&](ISP_Command &e) { return e.EnableProgram05Long(1); }, Ack(0x05), 20},
      {"GetCheckSum06", [&](ISP_Command &e) { return e.GetCheckSum06(sum); },
       WithTail(Header(0x06, 0), {0xFA, 0xFA, 0, 0}), 300},
      {"GetCheckSumAt06", [&](ISP_Command &e) { return e.GetCheckSumAt06(0, sum); },
       WithTail(Header(0x06, 1), {0xFA, 0xFA, 0, 0}), 300},
  };
  for (const Case &c : cases) {
    // A fresh transport per case keeps the log to this command's transfers alone.
    ScriptedTransport device;
    ISP_Command engine{device};
    device.Answer(c.answer);
    EXPECT_EQ(c.run(engine), CommandResult::CommandOk) << c.name;
    const auto &log = device.Log();
    // ASSERT stops the case before log[1] is indexed on a log that is too short.
    ASSERT_EQ(log.size(), 2u) << c.name;
    EXPECT_GE(MsBetween(log[0], log[1]), c.minWriteToReadMs) << c.name;
  }
}

// SetCodeOption08 sends two parts, each a write followed by a read, so the log holds four
// transfers. Only part 1's answer, log[3], must come at least 100 ms after its write.
TEST(CommandPauses, SetCodeOptionWaitsOnlyBeforeThePart1Answer) {
  ScriptedTransport device;
  ISP_Command engine{device};
  device.Answer(Ack(0x08, 0));
  device.Answer(Ack(0x08, 1));
  ASSERT_EQ(engine.SetCodeOption08(std::array<uint8_t, 8>{}), CommandResult::CommandOk);
  const auto &log = device.Log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_GE(MsBetween(log[2], log[3]), 100.0) << "CommandDelay(50) before part 1's answer";
}

// These forms write and read nothing back, so their pause is measured from before the call to the
// time of the single write.
TEST(CommandPauses, LongWriteOnlyFormsPauseBeforeTheirWrite) {
  struct WriteOnly {
    const char *name;
    std::function<CommandResult(ISP_Command &)> run;
    double minBeforeWriteMs;
  };
  const std::vector<WriteOnly> cases = {
      {"CompareIspPassword02Long", [](ISP_Command &e) { return e.CompareIspPassword02Long(); }, 40},
      {"SetEncryptionAlgorithm03Long",
       [](ISP_Command &e) { return e.SetEncryptionAlgorithm03Long(std::array<uint8_t, 4>{}); }, 40},
      {"SetEncryptionAlgorithm03Block",
       [](ISP_Command &e) { return e.SetEncryptionAlgorithm03Block(std::array<uint8_t, 32>{}); }, 40},
      {"EnableErase04Long", [](ISP_Command &e) { return e.EnableErase04Long(0, 1); }, 20},
  };
  for (const WriteOnly &c : cases) {
    ScriptedTransport device;
    ISP_Command engine{device};
    const auto start = Clock::now();
    EXPECT_EQ(c.run(engine), CommandResult::CommandOk) << c.name;
    ASSERT_EQ(device.Log().size(), 1u) << c.name << " reads no answer";
    const double beforeWrite =
        std::chrono::duration<double, std::milli>(device.Log()[0].time - start).count();
    EXPECT_GE(beforeWrite, c.minBeforeWriteMs) << c.name;
  }
}

}  // namespace
}  // namespace kvn::test
