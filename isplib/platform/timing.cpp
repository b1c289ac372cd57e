#include "platform/timing.h"

#include <time.h>

#include <cerrno>

#include "platform/prompt_wakeup.h"
#include "platform/wake_margin.h"

namespace kvn::platform {

namespace {

constinit WakeMargin processWakeMargin;

// The first pause of a thread prepares it for the sleeps of all its pauses.
void PrepareThisThread() {
  thread_local bool prepared = false;
  if (prepared) return;
  prepared = true;
  PreferPromptWakeups();
}

timespec AsTimespec(PauseClock::time_point at) {
  const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch());
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
  return timespec{static_cast<time_t>(seconds.count()), static_cast<long>((sinceEpoch - seconds).count())};
}

// Sleeps until the clock reaches wakeAt; a signal does not end the sleep early.
void SleepUntil(PauseClock::time_point wakeAt) {
  const timespec at = AsTimespec(wakeAt);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

}  // namespace

void PauseUntil(PauseClock::time_point deadline) {
  const PauseClock::time_point wakeAt = deadline - processWakeMargin.Current();
  if (PauseClock::now() < wakeAt) {
    PrepareThisThread();
    SleepUntil(wakeAt);
    processWakeMargin.Observe(PauseClock::now() - wakeAt);
  }
  while (PauseClock::now() < deadline) {
  }
}

void PauseMs(uint32_t ms) { PauseUntil(PauseClock::now() + std::chrono::milliseconds(ms)); }

std::chrono::nanoseconds CurrentWakeMargin() { return processWakeMargin.Current(); }

}  // namespace kvn::platform
