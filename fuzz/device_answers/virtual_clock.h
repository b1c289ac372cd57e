// The fuzz build's clock: virtual_timing.cpp takes the place of the
// library's platform timing (platform/timing.cpp), and every pause of the
// protocol adds its length here instead of waiting. The pauses themselves,
// their lengths and how CommandDelay composes them, stay the library's own;
// the tests check them against the real clock.
#pragma once

#include <cstdint>

namespace kvn::fuzz {

// Milliseconds of pauses since the last reset.
uint64_t VirtualMs();
void ResetVirtualClock();

}  // namespace kvn::fuzz
