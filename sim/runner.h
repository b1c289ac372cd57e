// What kvnisp-sim (umockdev testbed) and kvnisp-uhid (the kernel's uhid)
// share: the command line, plugging in the --device products, the traffic
// log, the models' saved state, and running the command.
//
// The front ends have the same shape (AddProduct, ProductAt, Interface,
// SetFaults, WithModel, SetTrafficObserver), so the steps that meet them
// are templates over the bed's type.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "device_options.h"
#include "product_spec.h"

namespace kvn::sim::runner {

inline constexpr int kUsageStatus = 2;
inline constexpr int kSetupStatus = 125;  // our own failure, distinct from the command's statuses
inline constexpr int kNotFoundStatus = 127;

struct Arguments {
  std::vector<DeviceOptions> devices;
  std::string logPath;
  std::string stateDir;
  bool verbose = false;
  bool help = false;
  std::vector<char *> command;  // ends with nullptr
};

bool ParseArguments(int argc, char **argv, Arguments &args, std::string &error);

// The help text; intro is the program's own first paragraph (what it plugs
// the products into).
void PrintHelp(std::FILE *out, std::string_view program, std::string_view intro);

// Runs the command and returns its exit status in the shell's manner.
int RunCommand(std::string_view program, const Arguments &args);

// The traffic log, written from a front end's worker thread.
class TrafficLog {
 public:
  bool Open(const std::string &path);
  ~TrafficLog();
  void Write(const std::string &devicePath, const ReportRecord &record);

 private:
  std::FILE *file_ = nullptr;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

std::filesystem::path StateFolder(const std::string &root, std::size_t device, std::size_t interface);

// The interfaces of device d as the front end takes them, each model made
// and, with --state-dir, loaded. False with a message printed on failure.
bool MakeProductSpec(std::string_view program, const Arguments &args, std::size_t d, ProductSpec &def);

// Plugs in every product; the models load their state when asked to.
template <typename Bed>
bool PlugProducts(std::string_view program, Bed &bed, const Arguments &args) {
  for (std::size_t d = 0; d < args.devices.size(); ++d) {
    const DeviceOptions &device = args.devices[d];
    ProductSpec def;
    if (!MakeProductSpec(program, args, d, def)) return false;
    std::string error;
    auto *product = bed.AddProduct(std::move(def), error);
    if (product == nullptr) {
      std::fprintf(stderr, "%.*s: device %zu: %s\n", static_cast<int>(program.size()), program.data(), d,
                   error.c_str());
      return false;
    }
    for (std::size_t i = 0; i < product->InterfaceCount(); ++i) {
      auto &node = product->Interface(i);
      if (HasFeatureReports(device.interfaces[i])) node.SetFaults(device.faults);
      if (args.verbose) {
        std::fprintf(stderr, "%.*s: %s %s vid 0x%04x pid 0x%04x interface %zu\n", static_cast<int>(program.size()),
                     program.data(), node.DevicePath().c_str(), node.HidName().c_str(), node.VendorId(),
                     node.ProductId(), i);
      }
    }
  }
  return true;
}

// False when some model could not save; every one is tried.
template <typename Bed>
bool SaveStates(std::string_view program, Bed &bed, const Arguments &args) {
  bool ok = true;
  for (std::size_t d = 0; d < bed.ProductCount(); ++d) {
    auto &product = bed.ProductAt(d);
    for (std::size_t i = 0; i < product.InterfaceCount(); ++i) {
      const std::filesystem::path folder = StateFolder(args.stateDir, d, i);
      product.Interface(i).WithModel([&](DeviceModel *model) {
        std::string error;
        if (model != nullptr && !model->SaveState(folder, error)) {
          std::fprintf(stderr, "%.*s: device %zu: cannot save state to %s: %s\n", static_cast<int>(program.size()),
                       program.data(), d, folder.c_str(), error.c_str());
          ok = false;
        }
      });
    }
  }
  return ok;
}

// Everything after the bed is up: the log, the products, the command, the
// saved state. Returns the exit status.
template <typename Bed>
int RunWithProducts(std::string_view program, Bed &bed, const Arguments &args) {
  TrafficLog log;
  if (!args.logPath.empty()) {
    if (!log.Open(args.logPath)) {
      std::fprintf(stderr, "%.*s: cannot write %s\n", static_cast<int>(program.size()), program.data(),
                   args.logPath.c_str());
      return kSetupStatus;
    }
    bed.SetTrafficObserver(
        [&log](const auto &node, const ReportRecord &record) { log.Write(node.DevicePath(), record); });
  }
  int status = kSetupStatus;
  if (PlugProducts(program, bed, args)) {
    status = RunCommand(program, args);
    if (!args.stateDir.empty() && !SaveStates(program, bed, args) && status == 0) status = kSetupStatus;
  }
  bed.SetTrafficObserver(nullptr);
  return status;
}

}  // namespace kvn::sim::runner
