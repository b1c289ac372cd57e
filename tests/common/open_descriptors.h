// The descriptors this process has open, for tests that check that a run
// leaves none behind.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

namespace kvn::test {

// Descriptor number -> what it refers to ("socket:[123]", a path, ...).
inline std::map<int, std::string> OpenDescriptors() {
  std::map<int, std::string> open;
  DIR *dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return open;
  const int own = ::dirfd(dir);
  while (const dirent *entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd == own) continue;
    char target[512] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    open[fd] = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string("?");
  }
  ::closedir(dir);
  return open;
}

// The descriptors once they equal expected, or as they stand after timeout:
// the testbed closes its end of a finished connection on its own thread,
// a moment after the host closed its end.
inline std::map<int, std::string> OpenDescriptorsSettled(const std::map<int, std::string> &expected,
                                                         std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::map<int, std::string> now = OpenDescriptors();
  while (now != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    now = OpenDescriptors();
  }
  return now;
}

// The descriptors once they stop changing for a moment (at most timeout):
// what a testbed's own thread opens and closes around an event is over.
inline std::map<int, std::string> SteadyOpenDescriptors(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::map<int, std::string> last = OpenDescriptors();
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::map<int, std::string> now = OpenDescriptors();
    if (now == last) break;
    last = std::move(now);
  }
  return last;
}

}  // namespace kvn::test
