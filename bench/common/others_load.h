// How much of the machine's processor time went to other programs while a
// benchmark ran: the busy time of all processors less this process's own
// and less that of its competitor processes. A figure taken while others
// were busy is disturbed; this says by how much.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "common/cpu_time.h"

namespace kvn::bench {

class OthersLoad {
 public:
  OthersLoad() : busyStart_(MachineBusy()), ownStart_(ProcessCpuTime()), start_(std::chrono::steady_clock::now()) {}

  // Percent of all processors' time since construction; competitorsCpu is
  // what the benchmark's own competitor processes used meanwhile.
  double Percent(std::chrono::nanoseconds competitorsCpu = {}) const {
    const auto wall = std::chrono::steady_clock::now() - start_;
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    const auto others = (MachineBusy() - busyStart_) - (ProcessCpuTime() - ownStart_) - competitorsCpu;
    const double share = std::chrono::duration<double>(others).count() /
                         (std::chrono::duration<double>(wall).count() * static_cast<double>(cores > 0 ? cores : 1));
    // /proc/stat counts in clock ticks: over a short run the figure may
    // stray a little past its bounds.
    return 100.0 * std::clamp(share, 0.0, 1.0);
  }

 private:
  // Busy time of all processors together, from /proc/stat's first line.
  static std::chrono::nanoseconds MachineBusy() {
    unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    FILE *stat = std::fopen("/proc/stat", "r");
    if (stat == nullptr) return {};
    const int n = std::fscanf(stat, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &user, &nice, &system, &idle,
                              &iowait, &irq, &softirq, &steal);
    std::fclose(stat);
    if (n != 8) return {};
    const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(static_cast<double>(user + nice + system + irq + softirq) * tick));
  }

  std::chrono::nanoseconds busyStart_;
  std::chrono::nanoseconds ownStart_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace kvn::bench
