// One whole job per member of the 8-bit program skeleton against the
// emulated product, beside the pauses the protocol makes it take.
//
// The pauses of a job: 200 ms before discovery, the boot entry's
// CommandDelay(10), the command pauses (each CommandDelay(n) counted as 2n:
// 5 for version, password, encryption and Enable Program, 150 for each
// checksum, 50 for the code option's second part), the erase wait (100 x
// eraseStepDelayMs), the data pacing (blockCount x blockDelayMs) and 500 ms
// after the mask bit. What the job takes beyond them is the transfers and
// the library's own time.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "chip_catalogue.h"
#include "kvn_isp.h"
#include "kvn_product.h"
#include "product_model.h"
#include "testbed.h"
#include "under_preload.h"
#include "vrel_chips.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace catalogue = kvn::catalogue;

struct Member {
  const char *name;
  const char *chip;
  uint8_t variant;
  bool setsEncryption;
  bool updatesCodeOption;
};

constexpr Member kMembers[] = {
    {"ProgramVrelWithEncryption", "Vrel-24", 0, true, true},
    {"ProgramVrelBasic", "Vrel-24", 1, false, true},
    {"ProgramVrelWithXtalCheck", "Vrel-15", 0, true, true},
    {"ProgramVrelNoOption", "Vrel-07", 0, false, false},
};

const catalogue::ChipLayout &LayoutOf(const Member &m) {
  const auto &record = catalogue::kChipRecords[static_cast<std::size_t>(*catalogue::LookupChipRow(m.chip))];
  return catalogue::kChipLayouts[record.layoutBase + m.variant];
}

double PausesMs(const Member &m) {
  const auto &record = catalogue::kChipRecords[static_cast<std::size_t>(*catalogue::LookupChipRow(m.chip))];
  const catalogue::TimingClass timing = catalogue::kTimingClasses[record.timingClass];
  const catalogue::ChipLayout &layout = LayoutOf(m);
  double commands = 2 * (10 + 5 + 5 + 5 + 150 + 150);  // entry, version, password, Enable Program, two checksums
  if (m.setsEncryption) commands += 2 * 5;
  if (m.updatesCodeOption) commands += 2 * 50;
  return 200 + commands + 100.0 * timing.eraseStepDelayMs + static_cast<double>(layout.blockCount) * timing.blockDelayMs + 500;
}

// The member's image: program memory with the chip's own boot-loader bytes,
// the device's version and a code option whose crystal bits match.
std::vector<uint8_t> ImageFor(const Member &m) {
  const catalogue::ChipLayout &layout = LayoutOf(m);
  const kvn::sim::VrelChip *chip = kvn::sim::FindVrelChip(m.chip);
  std::vector<uint8_t> image(layout.flashBytes, 0);
  uint8_t *memory = image.data() + 256;
  for (uint32_t i = 0; i + 256 < layout.flashBytes; ++i) memory[i] = static_cast<uint8_t>((i * 7 + (i >> 9)) % 255);
  std::copy_n(chip->boot.begin(), std::min<std::size_t>(chip->bootBytes, chip->boot.size()), memory);
  const uint8_t version[4] = {chip->id[0], chip->id[1], 0, m.variant};
  std::copy_n(version, 4, memory + 2 * layout.versionWordAddress);
  const uint8_t option[8] = {0xC3, 0x5A, 1, 2, 3, 4, 0xFF, 5};
  std::copy_n(option, 8, memory + 2 * layout.codeOptionWordAddress);
  return image;
}

// Milliseconds from the start to the finished flag; -1 when the job failed.
double RunJob(const Member &m, const std::vector<uint8_t> &image) {
  KvnISP_SetPassword(KVN_ISP_PASSWORD);
  KvnISP_SetChipName(m.chip);
  KvnISP_SetVendorID(KVN_DEVICE_VENDOR_ID);
  KvnISP_SetProductID(KVN_DEVICE_PRODUCT_ID);
  KvnISP_SetResetFlag(1);
  if (!KvnISP_LoadBuffer(image.data(), static_cast<uint32_t>(image.size()))) return -1;
  KvnISP_SetDevNum(1);
  const Clock::time_point start = Clock::now();
  if (KvnISP_StartISP() != 0) return -1;
  while (!KvnISP_IsWorkFinished()) std::this_thread::sleep_for(std::chrono::microseconds(100));
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return KvnISP_GetLastErrorCode() == 0 ? ms : -1;
}

}  // namespace

int main(int argc, char **argv) {
  if (!kvn::sim::Testbed::PreloadActive()) return kvn::bench::RunUnderPreload(argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;

  std::printf("%-26s %-8s %7s %7s %9s %9s %9s\n", "member", "chip", "variant", "reports", "pauses ms", "job ms",
              "beyond ms");
  for (const Member &m : kMembers) {
    const std::vector<uint8_t> image = ImageFor(m);
    double best = 1e12;
    for (int run = 0; run < runs; ++run) {
      kvn::sim::Testbed bed;
      std::string error;
      auto model = kvn::sim::MakeProductModel({{"chip", m.chip}, {"variant", std::to_string(m.variant)}}, error);
      if (!bed.Ok() || model == nullptr) {
        std::fprintf(stderr, "emulator: %s%s\n", bed.Error().c_str(), error.c_str());
        return 2;
      }
      kvn::sim::ProductSpec def;
      def.vendorId = KVN_DEVICE_VENDOR_ID;
      def.productId = KVN_DEVICE_PRODUCT_ID;
      def.interfaces.push_back(
          kvn::sim::InterfaceSpec::Of(kvn::sim::ProductReportKind({{"chip", m.chip}}), std::move(model)));
      if (bed.AddProduct(std::move(def), error) == nullptr) {
        std::fprintf(stderr, "testbed: %s\n", error.c_str());
        return 2;
      }
      const double ms = RunJob(m, image);
      if (ms < 0) {
        std::fprintf(stderr, "%s: the job failed with code %u\n", m.name, KvnISP_GetLastErrorCode());
        return 2;
      }
      best = std::min(best, ms);
    }
    // The best of the runs: a busy machine only ever adds time.
    std::printf("%-26s %-8s %7u %7u %9.0f %9.1f %9.1f\n", m.name, m.chip, unsigned{m.variant},
                unsigned{LayoutOf(m).blockCount}, PausesMs(m), best, best - PausesMs(m));
  }
  return 0;
}
