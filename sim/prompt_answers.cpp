#include "prompt_answers.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace kvn::sim {

namespace {

constexpr uint64_t kShortSliceNs = 100'000;  // the kernel's lower bound
constexpr uint64_t kFlagResetOnFork = 0x01;

// The kernel's struct sched_attr, first version.
struct SchedAttr {
  uint32_t size;
  uint32_t policy;
  uint64_t flags;
  int32_t nice;
  uint32_t priority;
  uint64_t runtime;  // fair policy: the requested slice
  uint64_t deadline;
  uint64_t period;
};

}  // namespace

void AnswerPromptly() {
  thread_local bool done = false;
  if (done) return;
  done = true;
  // As the library's job worker: the lowest real-time priority where the
  // process may take it, else the shortest slice of the ordinary policy.
  SchedAttr realTime{};
  realTime.size = sizeof realTime;
  realTime.policy = SCHED_FIFO;
  realTime.flags = kFlagResetOnFork;
  realTime.priority = 1;
  if (syscall(SYS_sched_setattr, 0, &realTime, 0) == 0) return;
  SchedAttr attr{};
  if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0 || attr.policy != SCHED_OTHER) return;
  attr.size = sizeof attr;
  attr.flags &= kFlagResetOnFork;
  attr.runtime = kShortSliceNs;
  syscall(SYS_sched_setattr, 0, &attr, 0);
}

}  // namespace kvn::sim
