// Wall time of `kvnisp flash --all --parallel` (one process per product)
// beside `kvnisp flash --all` (one product after another), for 1, 2 and 4
// emulated Tolv-01 products in user firmware, with the sample firmware.
//
// Printed per count: the best of the runs for each way, the parallel time
// as a multiple of one product's, the speed-up over one after another, and
// the load average at that moment (the machine may be shared; the figures
// mean little under a load above its cores). The target: 4 products in
// parallel within 1.5 x the time of one.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// Seconds the command took, or a negative number when it failed.
double TimeCommand(std::vector<std::string> args) {
  std::vector<char *> argv;
  for (std::string &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 01, 0);
  const Clock::time_point start = Clock::now();
  pid_t child = -1;
  int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(child, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

std::vector<std::string> Command(int products, bool parallel) {
  std::vector<std::string> args = {KVNISP_SIM_PROGRAM};
  for (int i = 0; i < products; ++i) {
    args.push_back("--device");
    args.push_back("vid=0x1209,pid=0x0047,report=64,model=product,chip=Tolv-01,serial=BENCH-" + std::to_string(i));
  }
  args.insert(args.end(), {"--", KVNISP_PROGRAM, "flash", "--all", "-q"});
  if (parallel) args.push_back("--parallel");
  args.push_back(KVNISP_SAMPLE_FIRMWARE);
  return args;
}

std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

double Best(int products, bool parallel, int runs) {
  double best = -1;
  for (int run = 0; run < runs; ++run) {
    double seconds = TimeCommand(Command(products, parallel));
    if (seconds < 0) return -1;
    best = best < 0 ? seconds : std::min(best, seconds);
  }
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  std::printf("Tolv-01 products with the sample firmware, best of %d run(s), seconds of wall time\n", runs);
  std::printf("%-8s %10s %10s %12s %10s   %s\n", "products", "parallel", "one-by-one", "par/one(1)", "speed-up",
              "load average");
  double one = -1;
  for (int products : {1, 2, 4}) {
    const double parallel = Best(products, true, runs);
    const double sequential = Best(products, false, runs);
    if (parallel < 0 || sequential < 0) {
      std::fprintf(stderr, "gang_bench: a flash run failed with %d products\n", products);
      return 1;
    }
    if (products == 1) one = sequential;
    std::printf("%-8d %10.2f %10.2f %12.2f %10.2f   %s\n", products, parallel, sequential, parallel / one,
                sequential / parallel, LoadAverage().c_str());
  }
  std::printf("target: 4 products in parallel within 1.5 x the time of one\n");
  return 0;
}
