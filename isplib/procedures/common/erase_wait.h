// The wait while a chip erases: the library cannot ask how far the erase
// is, so it waits a fixed time and shows it as progress 1-100.
#pragma once

#include <cstdint>

#include "protocol/isp_context.h"

namespace kvn::procedures {

// For percent 1..100: progress = percent, then waitsPerStep busy waits of
// stepDelayMs each (none when waitsPerStep is 0).
void WaitForErase(protocol::IspContext &context, uint32_t stepDelayMs, uint32_t waitsPerStep);

}  // namespace kvn::procedures
