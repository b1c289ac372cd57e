/*
 * Runs a command beside the emulated products. ParseArguments reads the --device options and the
 * command from argv, and MakeProductSpec turns each device into a ProductSpec with its models,
 * loading their state first. RunCommand spawns the command, forwards SIGINT, SIGTERM and SIGHUP to
 * it, and maps how it ended to an exit status. gChild and gPending are shared between RunCommand
 * and the signal handler, which may run on any thread. TrafficLog writes one line for each feature
 * report, under a lock.
 */
#include "runner.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "hex_text.h"
#include "model_table.h"

// Passed to posix_spawnp so the command inherits this process's environment.
extern char **environ;

namespace kvn::sim::runner {
namespace {

// The handler may run on any thread (a front end's worker too): the pid is
// an atomic, and the handler leaves errno as it found it. A signal that
// comes before the pid is known (the command may already be running and
// talking) waits in gPending until it is; whoever takes it from there
// sends it, so it goes exactly once.
std::atomic<pid_t> gChild{0};
// Bits 1 to 31 hold signal numbers; the three forwarded signals fit.
std::atomic<unsigned> gPending{0};  // bit N: signal N
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free);

void SendPending(pid_t child) {
  // The exchange takes and clears the bits in one step, so when the handler and RunCommand race,
  // each pending signal is sent by only one of them.
  const unsigned pending = gPending.exchange(0);
  for (int signal = 1; signal < 32; ++signal) {
    if (pending & (1u << signal)) kill(child, signal);
  }
}

void ForwardSignal(int signal) {
  const int savedErrno = errno;
  // The bit is set before the pid is read: if the pid is still 0, RunCommand's SendPending after
  // it stores the pid finds the bit.
  gPending.fetch_or(1u << signal);
  const pid_t child = gChild.load();
  if (child > 0) SendPending(child);
  errno = savedErrno;
}

}  // namespace

bool ParseArguments(int argc, char **argv, Arguments &args, std::string &error) {
  int i = 1;
  // Accepts "--opt=value" and "--opt value". When the value is missing it sets error and returns
  // false; the later branches see that error and stop.
  const auto valueOf = [&](std::string_view option, std::string &out) {
    const std::string_view arg = argv[i];
    if (arg.size() > option.size() && arg.substr(0, option.size()) == option && arg[option.size()] == '=') {
      out = std::string(arg.substr(option.size() + 1));
      return true;
    }
    if (arg == option) {
      if (i + 1 >= argc) {
        error = std::string(option) + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    }
    return false;
  };
  // Parsing stops at "--". A word that is not an option is refused rather than taken as the start
  // of the command.
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string value;
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "--help" || arg == "-h") {
      args.help = true;
    } else if (arg == "--verbose" || arg == "-v") {
      args.verbose = true;
    } else if (valueOf("--device", value)) {
      DeviceOptions device;
      if (!ParseDeviceOptions(value, device, error)) {
        error = "--device " + value + ": " + error;
        return false;
      }
      args.devices.push_back(std::move(device));
    } else if (valueOf("--log", value)) {
      args.logPath = value;
    } else if (valueOf("--state-dir", value)) {
      args.stateDir = value;
    } else if (!error.empty()) {
      return false;
    } else {
      error = "unknown argument '" + std::string(arg) + "'";
      return false;
    }
    if (!error.empty()) return false;
  }
  // --help skips the need for a command and a device.
  if (args.help) return true;
  for (; i < argc; ++i) args.command.push_back(argv[i]);
  if (args.command.empty()) {
    error = "no COMMAND given (put it after --)";
    return false;
  }
  if (args.devices.empty()) {
    error = "no --device given";
    return false;
  }
  // posix_spawnp needs argv to end with a null pointer.
  args.command.push_back(nullptr);
  return true;
}

void PrintHelp(std::FILE *out, std::string_view program, std::string_view intro) {
  const std::string name(program);
  // Spaces as wide as the program name, so the second usage line lines up under the first.
  const std::string pad(name.size(), ' ');
  std::fprintf(out,
               "Usage: %s --device OPTIONS [--device OPTIONS ...] [--log FILE]\n"
               "       %s [--state-dir DIR] [--verbose] -- COMMAND [ARGS...]\n"
               "\n"
               "%.*s"
               "The exit status is COMMAND's (128 + N when it was killed by signal N);\n"
               "125 means %s itself failed, 127 that COMMAND could not be started.\n"
               "\n"
               "  --device OPTIONS  one product; OPTIONS are KEY=VALUE pairs joined by ',':\n"
               "      vid=ID, pid=ID    USB ids (decimal or 0x...), required\n"
               "      report=LIST       its interfaces joined by '+': 64 or 8 (vendor feature\n"
               "                        report of that many bytes), id (64 bytes with report\n"
               "                        id 1), keyboard (no feature report); default 64\n"
               "      model=NAME        the model behind each interface with feature reports;\n"
               "                        default echo\n"
               "      name=TEXT         USB product string; bcd=N USB release number\n"
               "      manufacturer=TEXT USB manufacturer string (none by default)\n"
               "      serial=TEXT       USB serial number (none by default)\n"
               "      port=PATH         USB port path, 1-N or 1-N.M... (default: the next\n"
               "                        free 1-N)\n"
               "                        (kvnisp-uhid has no USB device above the hid\n"
               "                        devices: manufacturer and name make HID_NAME,\n"
               "                        the serial is HID_UNIQ, the port is in HID_PHYS)\n"
               "      fail-set=N[:ERR]  the Nth set-feature fails with errno ERR (EPIPE,\n"
               "                        EIO, ETIMEDOUT, ENODEV, EINTR, ... or a number;\n"
               "                        default EPIPE); fail-get=N[:ERR] the same for gets;\n"
               "                        ETIMEDOUT: no answer, the kernel gives up after 5 s\n"
               "      unplug-after=N    the product vanishes after N feature reports\n"
               "      refuse-rw=1       opens for writing fail, read-only opens work\n"
               "                        (umockdev testbed only)\n"
               "      and the options of the model (below)\n"
               "  --log FILE        writes every feature report: seconds since start, node,\n"
               "                    set|get, ioctl result (or -errno), bytes in hexadecimal\n"
               "  --state-dir DIR   models load their state (e.g. emulated flash) from\n"
               "                    DIR/device<D>.<I> before COMMAND and save it after\n"
               "  --verbose         lists the emulated nodes on standard error\n"
               "  --help            this text\n"
               "\n"
               "Models:\n",
               name.c_str(), pad.c_str(), static_cast<int>(intro.size()), intro.data(), name.c_str());
  // The options line is printed only for models that take keys.
  for (const ModelEntry &m : ModelTable()) {
    std::fprintf(out, "  %-10s %.*s\n", std::string(m.name).c_str(), static_cast<int>(m.summary.size()),
                 m.summary.data());
    if (!m.keys.empty()) {
      std::fprintf(out, "  %-10s options: %.*s\n", "", static_cast<int>(m.keys.size()), m.keys.data());
    }
  }
  std::fprintf(out,
               "\n"
               "Example:\n"
               "  %s --device vid=0x1209,pid=0x0047,report=keyboard+64 -- kvnisp list\n",
               name.c_str());
}

// Handlers are installed before the spawn so that a signal during start-up is kept pending.
// sa_flags is zero, so without SA_RESTART a forwarded signal interrupts waitpid, and the loop
// below retries on EINTR. A command killed by SIGTERM (15) gives 143.
int RunCommand(std::string_view program, const Arguments &args) {
  struct sigaction forward {};
  forward.sa_handler = ForwardSignal;
  sigemptyset(&forward.sa_mask);
  struct sigaction oldInt {}, oldTerm {}, oldHup {};
  sigaction(SIGINT, &forward, &oldInt);
  sigaction(SIGTERM, &forward, &oldTerm);
  sigaction(SIGHUP, &forward, &oldHup);

  const int length = static_cast<int>(program.size());
  pid_t child = 0;
  const int spawnError = posix_spawnp(&child, args.command[0], nullptr, nullptr, args.command.data(), environ);
  if (spawnError != 0) {
    std::fprintf(stderr, "%.*s: cannot run %s: %s\n", length, program.data(), args.command[0],
                 std::strerror(spawnError));
    return kNotFoundStatus;
  }
  // Storing the pid and then sending what is pending delivers signals that came before it was
  // known.
  gChild.store(child);
  SendPending(child);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "%.*s: lost the command: %s\n", length, program.data(), std::strerror(errno));
      return kSetupStatus;
    }
  }
  // The pid and pending bits are cleared before the handlers are restored, so a late signal is not
  // sent to a child that has been reaped.
  gChild.store(0);
  gPending.store(0);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  sigaction(SIGHUP, &oldHup, nullptr);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  // Any other wait status is reported as a failure of the runner itself.
  return kSetupStatus;
}

bool TrafficLog::Open(const std::string &path) {
  // Mode "w" truncates an existing log.
  file_ = std::fopen(path.c_str(), "w");
  return file_ != nullptr;
}

TrafficLog::~TrafficLog() {
  if (file_ != nullptr) std::fclose(file_);
}

void TrafficLog::Write(const std::string &devicePath, const ReportRecord &record) {
  // Seconds are counted from start_, and the line is formatted outside the lock. Only the write
  // holds it, so lines from different nodes never interleave; the flush keeps the file complete up
  // to the last report.
  const double seconds = std::chrono::duration<double>(record.time - start_).count();
  const std::string bytes = HexText(record.bytes.data(), record.bytes.size());
  std::lock_guard lock(mutex_);
  std::fprintf(file_, "%.6f %s %s %ld %s\n", seconds, devicePath.c_str(),
               record.kind == ReportRecord::Kind::SetFeature ? "set" : "get", record.result, bytes.c_str());
  std::fflush(file_);
}

std::filesystem::path StateFolder(const std::string &root, std::size_t device, std::size_t interface) {
  // e.g. root "st", device 0, interface 1 gives "st/device0.1".
  return std::filesystem::path(root) / ("device" + std::to_string(device) + "." + std::to_string(interface));
}

// Every interface with feature reports gets its own model from the device's factory and its own
// state folder; the others get no model. The folder is created ahead of time so that a later save
// has a place to write to. If making the folder fails, its message is reported in place of the
// model's error.
bool MakeProductSpec(std::string_view program, const Arguments &args, std::size_t d, ProductSpec &def) {
  const DeviceOptions &device = args.devices[d];
  const int length = static_cast<int>(program.size());
  def.vendorId = device.vendorId;
  def.productId = device.productId;
  def.bcdDevice = device.bcdDevice;
  def.name = device.name;
  def.manufacturer = device.manufacturer;
  def.serial = device.serial;
  def.port = device.port;
  std::string error;
  for (std::size_t i = 0; i < device.interfaces.size(); ++i) {
    const DescriptorKind kind = device.interfaces[i];
    std::unique_ptr<DeviceModel> model;
    if (HasFeatureReports(kind)) {
      model = device.model->make(device.options, error);
      if (!model) {
        std::fprintf(stderr, "%.*s: device %zu: %s\n", length, program.data(), d, error.c_str());
        return false;
      }
      if (!args.stateDir.empty()) {
        const std::filesystem::path folder = StateFolder(args.stateDir, d, i);
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec || !model->LoadState(folder, error)) {
          std::fprintf(stderr, "%.*s: device %zu: cannot load state from %s: %s\n", length, program.data(), d,
                       folder.c_str(), ec ? ec.message().c_str() : error.c_str());
          return false;
        }
      }
    }
    def.interfaces.push_back(InterfaceSpec::Of(kind, std::move(model)));
  }
  return true;
}

}  // namespace kvn::sim::runner
