#include "platform/prompt_wakeup.h"

#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace kvn::platform {

namespace {

constexpr unsigned long kMinimalTimerSlackNs = 1;  // 0 would mean "the default"
// The kernel clamps a requested slice to at least 0.1 ms.
constexpr uint64_t kShortSliceNs = 700'000;

// The kernel's struct sched_attr, first version (48 bytes).
struct SchedAttr {
  uint32_t size;
  uint32_t policy;
  uint64_t flags;
  int32_t nice;
  uint32_t priority;
  uint64_t runtime;  // for the fair policy: the requested slice, 0 for the default
  uint64_t deadline;
  uint64_t period;
};
static_assert(sizeof(SchedAttr) == 48);

constexpr uint64_t kFlagResetOnFork = 0x01;
constexpr uint32_t kLowestRealTimePriority = 1;

void RequestShortSlice() {
  SchedAttr attr{};
  if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0) return;
  // Only a thread of the ordinary policy; its nice value stays.
  if (attr.policy != SCHED_OTHER) return;
  attr.size = sizeof attr;
  attr.flags &= kFlagResetOnFork;
  attr.runtime = kShortSliceNs;
  syscall(SYS_sched_setattr, 0, &attr, 0);
}

bool RunAtLowestRealTimePriority() {
  SchedAttr attr{};
  attr.size = sizeof attr;
  attr.policy = SCHED_FIFO;
  attr.flags = kFlagResetOnFork;  // a child process starts with the ordinary policy
  attr.priority = kLowestRealTimePriority;
  return syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
}

}  // namespace

void PreferRealTimeWakeups() {
  if (!RunAtLowestRealTimePriority()) RequestShortSlice();
  prctl(PR_SET_TIMERSLACK, kMinimalTimerSlackNs, 0, 0, 0);
}

void PreferPromptWakeups() {
  prctl(PR_SET_TIMERSLACK, kMinimalTimerSlackNs, 0, 0, 0);
  RequestShortSlice();
}

}  // namespace kvn::platform
