// kvnisp-uhid: runs a command with emulated products plugged into the
// running kernel through /dev/uhid.
#include <cstdio>
#include <string>

#include "runner.h"
#include "uhid_bed.h"

namespace {

namespace runner = kvn::sim::runner;

constexpr const char *kProgram = "kvnisp-uhid";

constexpr const char *kIntro =
    "Runs COMMAND with emulated USB HID products plugged into the running\n"
    "kernel through /dev/uhid: hid devices bound by hid-generic, with real\n"
    "/dev/hidrawN nodes, answered by device models. Needs the uhid and\n"
    "hid-generic drivers and the right to open /dev/uhid; every program of\n"
    "the machine sees the products while COMMAND runs.\n";

// The faults that only the kernel's hidraw driver could give.
bool UsesKernelAnswers(const runner::Arguments &args) {
  // The scan stops at the first device whose fault plan reports that it changes the kernel's
  // answers.
  for (const kvn::sim::DeviceOptions &device : args.devices) {
    if (device.faults.ChangesKernelAnswers()) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  runner::Arguments args;
  std::string error;
  if (!runner::ParseArguments(argc, argv, args, error)) {
    std::fprintf(stderr, "kvnisp-uhid: %s\nTry 'kvnisp-uhid --help'.\n", error.c_str());
    return runner::kUsageStatus;
  }
  // --help is answered before the fault check, so it works whatever --device options were given.
  if (args.help) {
    runner::PrintHelp(stdout, kProgram, kIntro);
    return 0;
  }
  // This refusal comes before the bed is opened, so no product is ever created. It exits with the
  // usage status rather than the setup status.
  if (UsesKernelAnswers(args)) {
    std::fprintf(stderr, "kvnisp-uhid: refuse-rw= changes the kernel's answers; only kvnisp-sim can\n");
    return runner::kUsageStatus;
  }
  kvn::sim::UhidBed bed;
  // Only a bed that could not be set up ends here, with the setup status, which is distinct from a
  // usage error.
  if (!bed.Ok()) {
    std::fprintf(stderr, "kvnisp-uhid: %s\n", bed.Error().c_str());
    return runner::kSetupStatus;
  }
  // The command's run decides the exit status from here on.
  return runner::RunWithProducts(kProgram, bed, args);
}
