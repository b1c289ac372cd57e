/*
 * Reports progress 1 to 100, each step followed by waitsPerStep busy waits, so the whole wait is
 * 100 × waitsPerStep × stepDelayMs.
 */
#include "procedures/common/erase_wait.h"

#include "protocol/delays.h"

namespace kvn::procedures {

void WaitForErase(protocol::IspContext &context, uint32_t stepDelayMs, uint32_t waitsPerStep) {
  for (int32_t percent = 1; percent <= 100; ++percent) {
    context.ReportProgress(percent);
    for (uint32_t wait = 0; wait < waitsPerStep; ++wait) protocol::SpinDelay(stepDelayMs);
  }
}

}  // namespace kvn::procedures
