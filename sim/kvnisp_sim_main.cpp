// kvnisp-sim: runs a command with emulated products plugged in.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "runner.h"
#include "testbed.h"

namespace {

namespace runner = kvn::sim::runner;

constexpr const char *kProgram = "kvnisp-sim";
constexpr const char *kReexecGuard = "KVNISP_SIM_REEXEC";
constexpr const char *kPreload = "libumockdev-preload.so.0";

constexpr const char *kIntro =
    "Runs COMMAND with emulated USB HID products plugged in: real /dev/hidrawN\n"
    "nodes of a umockdev testbed, answered by device models. COMMAND and its\n"
    "children see only the emulated devices.\n";

// The library that goes in front of the umockdev preload (see
// sim/preload_guard.c): beside this program in a build tree, or where it is
// installed; empty when there is none.
std::string GuardLibrary() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const std::filesystem::path folder = self.parent_path();
  for (const std::filesystem::path &candidate :
       {folder / KVNSIM_GUARD_FILE, folder / KVNSIM_GUARD_FROM_BINDIR / KVNSIM_GUARD_FILE}) {
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate.lexically_normal().string();
  }
  return {};
}

// The umockdev preload is active, behind the guard when there is one.
bool PreloadInPlace(const std::string &guard) {
  if (!kvn::sim::Testbed::PreloadActive()) return false;
  const char *preload = std::getenv("LD_PRELOAD");
  return guard.empty() || (preload != nullptr && std::string_view(preload).starts_with(guard + ":"));
}

// Starts this program again with the guard and the umockdev preload in
// place; returns only when that fails.
void ReexecUnderPreload(char **argv, const std::string &guard) {
  if (std::getenv(kReexecGuard) != nullptr) {
    std::fprintf(stderr, "kvnisp-sim: the umockdev preload (%s) does not load; is umockdev installed?\n",
                 kPreload);
    return;
  }
  const char *old = std::getenv("LD_PRELOAD");
  std::string preload = guard.empty() ? kPreload : guard + ":" + kPreload;
  if (old != nullptr && *old != '\0') preload += std::string(":") + old;
  setenv("LD_PRELOAD", preload.c_str(), 1);
  setenv(kReexecGuard, "1", 1);
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer runtime would refuse to start behind another preload.
  const char *asan = std::getenv("ASAN_OPTIONS");
  std::string options = "verify_asan_link_order=0";
  if (asan != nullptr && *asan != '\0') options = std::string(asan) + ":" + options;
  setenv("ASAN_OPTIONS", options.c_str(), 1);
#endif
  execv("/proc/self/exe", argv);
  std::fprintf(stderr, "kvnisp-sim: cannot restart under the umockdev preload: %s\n", std::strerror(errno));
}

}  // namespace

int main(int argc, char **argv) {
  runner::Arguments args;
  std::string error;
  if (!runner::ParseArguments(argc, argv, args, error)) {
    std::fprintf(stderr, "kvnisp-sim: %s\nTry 'kvnisp-sim --help'.\n", error.c_str());
    return runner::kUsageStatus;
  }
  if (args.help) {
    runner::PrintHelp(stdout, kProgram, kIntro);
    return 0;
  }
  const std::string guard = GuardLibrary();
  if (!PreloadInPlace(guard)) {
    ReexecUnderPreload(argv, guard);
    return runner::kSetupStatus;
  }
  unsetenv(kReexecGuard);

  kvn::sim::Testbed bed;
  if (!bed.Ok()) {
    std::fprintf(stderr, "kvnisp-sim: %s\n", bed.Error().c_str());
    return runner::kSetupStatus;
  }
  return runner::RunWithProducts(kProgram, bed, args);
}
