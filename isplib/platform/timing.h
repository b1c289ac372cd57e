// Pauses of the protocol, on the monotonic clock.
#pragma once

#include <chrono>
#include <cstdint>

namespace kvn::platform {

// steady_clock reads CLOCK_MONOTONIC, the clock the pauses sleep on.
using PauseClock = std::chrono::steady_clock;

// Returns once the clock has reached deadline: never earlier, and on an
// idle machine only microseconds later. The thread sleeps until a margin
// before the deadline and spins through the margin; the margin follows the
// wake-up lateness the process observes, so a busy machine gets a larger
// one and the pause stays precise without holding a core for its whole
// length. Safe from any number of threads at once. A thread that has
// paused keeps the settings of PreferPromptWakeups (prompt_wakeup.h).
void PauseUntil(PauseClock::time_point deadline);

// Pauses for at least ms milliseconds from now.
void PauseMs(uint32_t ms);

// The margin the next pause will keep (for benchmarks).
std::chrono::nanoseconds CurrentWakeMargin();

}  // namespace kvn::platform
