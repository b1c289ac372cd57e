// The platform's pauses on a virtual clock, for the fuzz build only: linked
// into the device-answers target in place of platform/timing.cpp.
#include <atomic>
#include <chrono>

#include "platform/timing.h"
#include "virtual_clock.h"

namespace kvn {
namespace {

std::atomic<uint64_t> gVirtualMs{0};

}  // namespace

namespace platform {

// A pause to a deadline counts the whole milliseconds still to go.
void PauseUntil(PauseClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - PauseClock::now());
  if (left.count() > 0) gVirtualMs.fetch_add(static_cast<uint64_t>(left.count()), std::memory_order_relaxed);
}

void PauseMs(uint32_t ms) { gVirtualMs.fetch_add(ms, std::memory_order_relaxed); }

std::chrono::nanoseconds CurrentWakeMargin() { return {}; }

}  // namespace platform

namespace fuzz {

uint64_t VirtualMs() { return gVirtualMs.load(std::memory_order_relaxed); }

void ResetVirtualClock() { gVirtualMs.store(0, std::memory_order_relaxed); }

}  // namespace fuzz
}  // namespace kvn
