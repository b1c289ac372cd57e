/*
 * Publishes the job's progress, clamped to 0-100, with release ordering.
 */
#include "protocol/isp_context.h"

#include <algorithm>

namespace kvn::protocol {

void IspContext::ReportProgress(int32_t percent) {
  progress.store(std::clamp(percent, 0, 100), std::memory_order_release);
}

}  // namespace kvn::protocol
