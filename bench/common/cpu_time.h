// CPU time of the calling thread, of the whole process and of one other
// thread of the process, in nanoseconds.
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace kvn::bench {

inline std::chrono::nanoseconds CpuTime(clockid_t clock) {
  timespec t{};
  if (clock_gettime(clock, &t) != 0) return std::chrono::nanoseconds(-1);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

inline std::chrono::nanoseconds ThreadCpuTime() { return CpuTime(CLOCK_THREAD_CPUTIME_ID); }
inline std::chrono::nanoseconds ProcessCpuTime() { return CpuTime(CLOCK_PROCESS_CPUTIME_ID); }

// The kernel's CPU clock of thread tid of this process (its encoding of a
// per-thread scheduler clock); -1 once the thread has ended.
inline std::chrono::nanoseconds ThreadCpuTime(pid_t tid) {
  const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6u);
  return CpuTime(clock);
}

// The ids of the process's threads now alive.
inline std::vector<pid_t> ThreadIds() {
  std::vector<pid_t> ids;
  if (DIR *dir = opendir("/proc/self/task")) {
    while (const dirent *entry = readdir(dir))
      if (entry->d_name[0] != '.') ids.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
    closedir(dir);
  }
  return ids;
}

}  // namespace kvn::bench
