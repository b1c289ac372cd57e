// How far the protocol's pauses overshoot their nominal time, and how much
// processor time they take: SpinDelay(1) and CommandDelay(10), each called
// many times, first on the machine as it is, then against two CPU-bound
// competitor processes per core that the benchmark starts and stops itself.
// Overshoot in microseconds as median, 99th percentile and maximum; CPU time
// of the pausing thread per pause.
//
// The pausing thread takes the priority that the library gives its job's
// worker (the lowest real-time one where the process may take it); with
// "ordinary" it stays under the ordinary policy, as the worker does where
// the process may not.
//
//   delays_bench [calls] [ordinary]      (default 1000 calls of each, per load)
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "common/competitors.h"
#include "common/cpu_time.h"
#include "common/others_load.h"
#include "platform/prompt_wakeup.h"
#include "platform/timing.h"
#include "protocol/delays.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCompetitorsPerCore = 2;

struct Figures {
  double median;
  double p99;
  double max;
  double cpuUsPerPause;
};

Figures Measure(const std::function<void()> &pause, double nominalUs, int calls) {
  std::vector<double> over;
  over.reserve(static_cast<std::size_t>(calls));
  const auto cpuBefore = kvn::bench::ThreadCpuTime();
  for (int i = 0; i < calls; ++i) {
    const auto start = Clock::now();
    pause();
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    over.push_back(us - nominalUs);
  }
  const auto cpu = kvn::bench::ThreadCpuTime() - cpuBefore;
  std::sort(over.begin(), over.end());
  const auto at = [&](double q) {
    return over[std::min(over.size() - 1, static_cast<std::size_t>(q * static_cast<double>(over.size())))];
  };
  return Figures{at(0.5), at(0.99), over.back(),
                 std::chrono::duration<double, std::micro>(cpu).count() / calls};
}

void Print(const char *name, double nominalUs, const Figures &f) {
  std::printf("  %-16s nominal %6.0f us  overshoot median %7.2f  p99 %8.2f  max %9.2f us"
              "  CPU %7.1f us/pause (%4.1f %%)  margin now %.0f us\n",
              name, nominalUs, f.median, f.p99, f.max, f.cpuUsPerPause, 100.0 * f.cpuUsPerPause / nominalUs,
              std::chrono::duration<double, std::micro>(kvn::platform::CurrentWakeMargin()).count());
}

void PrintLoad(const char *when) {
  double load[3] = {};
  if (getloadavg(load, 3) == 3) std::printf("%s: load average %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

// SpinDelay(1)'s p99 overshoot on this load.
double RunSeries(const char *title, int calls, const kvn::bench::Competitors *competitors) {
  std::printf("%s\n", title);
  const kvn::bench::OthersLoad others;
  const auto competitorsBefore = competitors != nullptr ? competitors->CpuTime() : std::chrono::nanoseconds{};
  const Figures spin = Measure([] { kvn::protocol::SpinDelay(1); }, 1000.0, calls);
  Print("SpinDelay(1)", 1000.0, spin);
  // CommandDelay(n) is a sleep of n then a measured n: nominal 2n.
  const Figures command = Measure([] { kvn::protocol::CommandDelay(10); }, 20000.0, calls);
  Print("CommandDelay(10)", 20000.0, command);
  const auto competitorsCpu =
      competitors != nullptr ? competitors->CpuTime() - competitorsBefore : std::chrono::nanoseconds{};
  std::printf("  other programs used %.1f %% of the processors meanwhile\n", others.Percent(competitorsCpu));
  return spin.p99;
}

}  // namespace

int main(int argc, char **argv) {
  const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  if (argc <= 2 || std::strcmp(argv[2], "ordinary") != 0) kvn::platform::PreferRealTimeWakeups();
  std::printf("%d calls of each pause per load, pausing thread under the %s policy\n", calls,
              sched_getscheduler(0) == SCHED_FIFO ? "lowest real-time" : "ordinary");
  PrintLoad("start");
  const double idleP99 = RunSeries("machine as it is:", calls, nullptr);
  double loadedP99 = 0;
  {
    const kvn::bench::Competitors competitors(kCompetitorsPerCore);
    char title[96];
    std::snprintf(title, sizeof title, "against %zu CPU-bound competitor processes (%d per core):",
                  competitors.Count(), kCompetitorsPerCore);
    loadedP99 = RunSeries(title, calls, &competitors);
  }
  PrintLoad("end");
  std::printf("SpinDelay(1) p99 overshoot: %.1f us as it is (target under 50 us) -> %s; %.1f us against the"
              " competitors (target under 200 us) -> %s\n",
              idleP99, idleP99 < 50.0 ? "met" : "NOT met", loadedP99, loadedP99 < 200.0 ? "met" : "NOT met");
  return 0;
}
