// The two pauses on which the protocol's timing rests. Each is measured on
// the monotonic clock from the moment it is called, so a pause never
// overlaps the transfer before it.
#pragma once

#include <cstdint>

namespace kvn::protocol {

// Waits until at least ms milliseconds have passed, ending within
// microseconds of that on an idle machine; the thread sleeps for most of
// the wait and spins only its last part.
void SpinDelay(uint32_t ms);

// The pause between a command and its answer: a sleep of ms milliseconds
// followed by a measured ms, so it always lasts at least 2 * ms.
void CommandDelay(uint32_t ms);

}  // namespace kvn::protocol
