#include "platform/wake_margin.h"

#include <algorithm>

namespace kvn::platform {

namespace {

// A single sample never weighs more than the largest margin allowed, and it
// fits the 32-bit slot whatever the clock reported.
uint32_t BoundedNs(std::chrono::nanoseconds lateness) {
  return static_cast<uint32_t>(std::clamp<int64_t>(lateness.count(), 0, WakeMargin::kMaximum.count()));
}

}  // namespace

void WakeMargin::Observe(std::chrono::nanoseconds lateness) {
  const uint64_t index = observed_.fetch_add(1, std::memory_order_relaxed);
  lateNs_[index % kWindow].store(BoundedNs(lateness), std::memory_order_relaxed);
  const uint64_t count = index + 1;
  if (count % kRefreshEvery == 0) Refresh(static_cast<std::size_t>(std::min<uint64_t>(count, kWindow)));
}

// Threads that pause at the same time may refresh at once or overwrite a
// slot being read: each sample is one atomic word, so the worst outcome is
// a margin computed from a window that is a few samples newer or older.
void WakeMargin::Refresh(std::size_t filled) {
  std::array<uint32_t, kWindow> window;
  for (std::size_t i = 0; i < filled; ++i) window[i] = lateNs_[i].load(std::memory_order_relaxed);
  // The smallest sample that at least 99 % of the window does not exceed.
  const std::size_t rank = (filled * 99 + 99) / 100 - 1;
  std::nth_element(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(rank),
                   window.begin() + static_cast<std::ptrdiff_t>(filled));
  const int64_t p99 = window[rank];
  marginNs_.store(std::clamp<int64_t>(p99, kMinimum.count(), kMaximum.count()), std::memory_order_release);
}

}  // namespace kvn::platform
