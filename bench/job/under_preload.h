// The job benchmarks meet emulated products, which need the umockdev
// preload: started without it, a benchmark runs itself again under
// umockdev-wrapper.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <vector>

namespace kvn::bench {

// Replaces the process with argv run under umockdev-wrapper; returns 2 only
// when that could not be started.
inline int RunUnderPreload(char **argv) {
  std::vector<char *> args{const_cast<char *>("umockdev-wrapper")};
  for (char **a = argv; *a != nullptr; ++a) args.push_back(*a);
  args.push_back(nullptr);
  execvp(args[0], args.data());
  std::perror("umockdev-wrapper");
  return 2;
}

}  // namespace kvn::bench
