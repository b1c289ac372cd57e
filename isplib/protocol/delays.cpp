#include "protocol/delays.h"

#include "platform/timing.h"

namespace kvn::protocol {

void SpinDelay(uint32_t ms) { platform::PauseMs(ms); }

// The sleep of ms and the measured ms after it end together at one deadline
// 2 * ms ahead: the same lower bound, and only one wake-up to absorb.
void CommandDelay(uint32_t ms) {
  platform::PauseUntil(platform::PauseClock::now() + 2 * std::chrono::milliseconds(ms));
}

}  // namespace kvn::protocol
