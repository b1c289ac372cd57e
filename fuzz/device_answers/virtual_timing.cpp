// The platform's pauses on a virtual clock, for the fuzz build only: linked
// into the device-answers target in place of platform/timing.cpp.
#include <atomic>

#include "platform/timing.h"
#include "virtual_clock.h"

namespace kvn {
namespace {

std::atomic<uint64_t> gVirtualMs{0};

}  // namespace

namespace platform {

void SpinDelay(uint32_t ms) { gVirtualMs.fetch_add(ms, std::memory_order_relaxed); }

void SleepMs(uint32_t ms) { gVirtualMs.fetch_add(ms, std::memory_order_relaxed); }

}  // namespace platform

namespace fuzz {

uint64_t VirtualMs() { return gVirtualMs.load(std::memory_order_relaxed); }

void ResetVirtualClock() { gVirtualMs.store(0, std::memory_order_relaxed); }

}  // namespace fuzz
}  // namespace kvn
