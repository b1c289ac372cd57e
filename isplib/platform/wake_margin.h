// How early a pause's sleep must end so that the thread is running again by
// the pause's deadline: the wake-up lateness the process has observed.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kvn::platform {

// Keeps the margin at about the 99th percentile of the lateness of the last
// kWindow wake-ups, within [kMinimum, kMaximum]. Any number of threads may
// observe and read at once; no locks, no allocation.
class WakeMargin {
 public:
  static constexpr std::chrono::nanoseconds kInitial{100'000};
  // Below this the spin is too short to absorb an ordinary wake-up.
  static constexpr std::chrono::nanoseconds kMinimum{20'000};
  // Half of the shortest pause the protocol takes (1 ms): a 1 ms pause
  // always sleeps a part of its time, so its wake-ups keep feeding the
  // margin and a margin raised by a busy spell comes down again once the
  // machine is quiet.
  static constexpr std::chrono::nanoseconds kMaximum{500'000};
  static constexpr std::size_t kWindow = 256;
  static constexpr std::size_t kRefreshEvery = 16;

  std::chrono::nanoseconds Current() const {
    return std::chrono::nanoseconds(marginNs_.load(std::memory_order_acquire));
  }

  // Records how long after its requested time one sleep ended.
  void Observe(std::chrono::nanoseconds lateness);

 private:
  void Refresh(std::size_t filled);

  std::array<std::atomic<uint32_t>, kWindow> lateNs_{};
  std::atomic<uint64_t> observed_{0};
  std::atomic<int64_t> marginNs_{kInitial.count()};
};

}  // namespace kvn::platform
