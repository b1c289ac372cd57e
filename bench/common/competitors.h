// CPU-bound processes that compete with a benchmark for the processors:
// started when the object is made, killed and reaped when it goes.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace kvn::bench {

class Competitors {
 public:
  // perCore processes for every online processor; each spins until killed.
  explicit Competitors(int perCore) {
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    const pid_t parent = getpid();
    for (long i = 0; i < perCore * (cores > 0 ? cores : 1); ++i) {
      const pid_t pid = fork();
      if (pid == 0) Spin(parent);
      if (pid > 0) pids_.push_back(pid);
    }
    // Let the scheduler settle with the new load before anything is timed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ~Competitors() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  Competitors(const Competitors &) = delete;
  Competitors &operator=(const Competitors &) = delete;

  std::size_t Count() const { return pids_.size(); }

  // Processor time the competitors have used so far, from the scheduler's
  // statistics of each (/proc/PID/schedstat, first field, nanoseconds).
  std::chrono::nanoseconds CpuTime() const {
    std::chrono::nanoseconds sum{};
    for (pid_t pid : pids_) {
      char path[64];
      std::snprintf(path, sizeof path, "/proc/%d/schedstat", static_cast<int>(pid));
      if (FILE *file = std::fopen(path, "r")) {
        unsigned long long ns = 0;
        if (std::fscanf(file, "%llu", &ns) == 1) sum += std::chrono::nanoseconds(ns);
        std::fclose(file);
      }
    }
    return sum;
  }

 private:
  // The child of a possibly multi-threaded process: only async-signal-safe
  // calls, and it dies with the benchmark if that ends abnormally.
  [[noreturn]] static void Spin(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    for (;;) {
      asm volatile("" ::: "memory");
    }
  }

  std::vector<pid_t> pids_;
};

}  // namespace kvn::bench
