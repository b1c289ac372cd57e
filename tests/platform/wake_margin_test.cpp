// The margin follows the 99th percentile of the recent wake-up lateness,
// stays within its bounds, and forgets a busy spell once it has passed.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/prompt_wakeup.h"
#include "platform/wake_margin.h"

namespace kvn::test {
namespace {

using platform::WakeMargin;
using std::chrono::microseconds;
using std::chrono::nanoseconds;

struct Spell {
  std::size_t count;
  microseconds lateness;
  std::size_t lateEvery = 0;  // every n-th sample of the spell is this late instead
  microseconds late{};
};

void Feed(WakeMargin &margin, const std::vector<Spell> &spells) {
  for (const Spell &spell : spells)
    for (std::size_t i = 1; i <= spell.count; ++i)
      margin.Observe(spell.lateEvery != 0 && i % spell.lateEvery == 0 ? spell.late : spell.lateness);
}

TEST(WakeMargin, FollowsTheRecentNinetyNinthPercentileWithinBounds) {
  constexpr std::size_t kW = WakeMargin::kWindow;
  struct Case {
    const char *name;
    std::vector<Spell> spells;
    nanoseconds expected;
  } const cases[] = {
      {"before any wake-up", {}, WakeMargin::kInitial},
      {"steady lateness", {{kW, microseconds(40)}}, microseconds(40)},
      {"one late wake-up in a hundred is ignored", {{kW, microseconds(40), 100, microseconds(400)}},
       microseconds(40)},
      {"one in twenty sets the margin", {{kW, microseconds(40), 20, microseconds(300)}}, microseconds(300)},
      {"a quiet machine still keeps the minimum", {{kW, microseconds(2)}}, WakeMargin::kMinimum},
      {"a very busy machine is capped", {{kW, microseconds(20'000)}}, WakeMargin::kMaximum},
      {"a busy spell is forgotten one window later",
       {{kW, microseconds(20'000)}, {kW, microseconds(35)}}, microseconds(35)},
      {"a busy spell shows within a few wake-ups",
       {{kW, microseconds(30)}, {WakeMargin::kRefreshEvery, microseconds(250)}}, microseconds(250)},
  };
  for (const Case &c : cases) {
    WakeMargin margin;
    Feed(margin, c.spells);
    EXPECT_EQ(margin.Current(), c.expected) << c.name;
  }
}

// Several threads observing and reading at once (the TSan build checks the
// sharing); whatever the interleaving, the margin stays within its bounds
// and ends at the lateness they all observed.
TEST(WakeMargin, SharedByThreadsThatPauseAtOnce) {
  WakeMargin margin;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&margin] {
      for (std::size_t i = 0; i < 4 * WakeMargin::kWindow; ++i) {
        margin.Observe(microseconds(60));
        const nanoseconds now = margin.Current();
        EXPECT_GE(now, WakeMargin::kMinimum);
        EXPECT_LE(now, WakeMargin::kMaximum);
      }
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(margin.Current(), microseconds(60));
}

}  // namespace
}  // namespace kvn::test

namespace kvn::platform {
namespace {

// The worker's priority: the lowest real-time one where the process may
// take it, the ordinary policy otherwise, and never handed to a child.
TEST(PromptWakeups, RealTimeWherePermittedAndNotInheritedByChildren) {
  int policy = -1;
  int priority = -1;
  int childPolicy = -1;
  std::thread worker([&] {
    PreferRealTimeWakeups();
    policy = sched_getscheduler(0);
    sched_param param{};
    if (sched_getparam(0, &param) == 0) priority = param.sched_priority;
    const pid_t child = fork();
    if (child == 0) _exit(sched_getscheduler(0));
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) childPolicy = WEXITSTATUS(status);
  });
  worker.join();
  const bool resetOnFork = (policy & SCHED_RESET_ON_FORK) != 0;
  policy &= ~SCHED_RESET_ON_FORK;
  EXPECT_TRUE(policy == SCHED_FIFO || policy == SCHED_OTHER) << policy;
  if (policy == SCHED_FIFO) {
    EXPECT_TRUE(resetOnFork);
    EXPECT_EQ(priority, 1);
  }
  EXPECT_EQ(childPolicy, SCHED_OTHER);
  EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER) << "the calling thread keeps its policy";
}

}  // namespace
}  // namespace kvn::platform
