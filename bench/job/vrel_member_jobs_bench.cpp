// One whole job per 8-bit procedure group and program member against the
// emulated product, beside the pauses the protocol makes it take.
//
// The pauses of a job: 200 ms before discovery, the boot entry's
// CommandDelay(10), the command pauses (each CommandDelay(n) counted as 2n;
// a polled command adds a CommandDelay(10) before the read of its fetched
// answer), the erase wait (100 x eraseStepDelayMs), the data pacing
// (blockCount x blockDelayMs, twice that with long reports of group 10),
// the option work's own pauses and 500 ms after the mask bit. What the job
// takes beyond them is the transfers and the library's own time.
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

enum class Program { WithEncryption, Basic, WithXtalCheck, NoOption, OptionPage, LongReports, OptionBlock, Polled };

struct Member {
  const char *name;
  int group;
  const char *chip;
  uint8_t variant;
  Program program;
};

constexpr Member kMembers[] = {
    {"ProgramVrelWithXtalCheck", 1, "Vrel-27", 0, Program::WithXtalCheck},
    {"ProgramVrelWithEncryption", 2, "Vrel-24", 0, Program::WithEncryption},
    {"ProgramVrelBasic", 2, "Vrel-24", 1, Program::Basic},
    {"ProgramVrelWithXtalCheck", 3, "Vrel-15", 0, Program::WithXtalCheck},
    {"ProgramVrelBasic", 4, "Vrel-11", 0, Program::Basic},
    {"ProgramVrelWithXtalCheck", 5, "Vrel-10", 0, Program::WithXtalCheck},
    {"ProgramVrelPolled", 6, "Vrel-09", 0, Program::Polled},
    {"ProgramVrelBasic", 7, "Vrel-08", 0, Program::Basic},
    {"ProgramVrelNoOption", 8, "Vrel-07", 0, Program::NoOption},
    {"ProgramVrelOptionPage", 8, "Vrel-07", 1, Program::OptionPage},
    {"ProgramVrelOptionPage", 8, "Vrel-02", 0, Program::OptionPage},
    {"ProgramVrelLongReports", 10, "Vrel-05", 0, Program::LongReports},
    {"ProgramVrelOptionBlock", 11, "Vrel-01", 0, Program::OptionBlock},
};

const catalogue::ChipRecord &RecordOf(const Member &m) {
  return catalogue::kChipRecords[static_cast<std::size_t>(*catalogue::LookupChipRow(m.chip))];
}

const catalogue::ChipLayout &LayoutOf(const Member &m) { return catalogue::kChipLayouts[RecordOf(m).layoutBase + m.variant]; }

// CommandDelay(ms) lasts 2 ms; a polled command's fetch waits CommandDelay(10) before its read.
constexpr double Delay(double ms) { return 2 * ms; }
constexpr double kFetch = Delay(10);

double PausesMs(const Member &m) {
  const catalogue::TimingClass timing = catalogue::kTimingClasses[RecordOf(m).timingClass];
  const catalogue::ChipLayout &layout = LayoutOf(m);
  const double erase = 100.0 * timing.eraseStepDelayMs;
  const double data = static_cast<double>(layout.blockCount) * timing.blockDelayMs;
  const double checksum = Delay(150);
  const double codeOptionUpdate = Delay(50);  // the write's second part; the reads answer at once
  double ms = 200 + Delay(10) + Delay(5) + Delay(5) + 500;  // discovery, boot entry, version, password, mask bit
  switch (m.program) {
    case Program::WithEncryption:
    case Program::WithXtalCheck:
      ms += Delay(5);  // encryption
      [[fallthrough]];
    case Program::Basic:
      return ms + erase + checksum + Delay(5) + data + codeOptionUpdate + checksum;
    case Program::NoOption:
      return ms + erase + checksum + Delay(5) + data + checksum;
    case Program::OptionPage: {
      const bool vrel07 = std::string(m.chip) == "Vrel-07";
      // Vrel-07: the chip erase, and the page erase (10 steps) with its blank
      // check; the page's code option words and (Vrel-07) its 63 body reports.
      const double pageErase = vrel07 ? 10.0 * timing.eraseStepDelayMs + checksum : 0;
      const double pageReports = (vrel07 ? 64.0 : 1.0) * timing.blockDelayMs + Delay(5) * (vrel07 ? 2 : 1);
      return ms + (vrel07 ? erase + checksum : 0) + Delay(5) + data + checksum + pageErase + pageReports + checksum;
    }
    case Program::LongReports:
      return ms + erase + checksum + Delay(5) + 2 * data + checksum + 10.0 * timing.eraseStepDelayMs + checksum +
             Delay(5) + 8.0 * timing.blockDelayMs + checksum;
    case Program::OptionBlock:
      // The block: two CommandDelay(10) before its write, 3.3 s while bit 0 sets.
      return ms + 2 * Delay(10) + 3300 + Delay(5) + data + checksum;
    case Program::Polled: {
      // Every command fetches its answer: Enter ISP Mode, version and
      // password (the last two counted above), the crystal question's two
      // code option parts, encryption, the erase status, the blank check
      // (CommandDelay(80)), Enable Program, the code option's read, write
      // (its second part CommandDelay(50)) and read back, and the verify.
      const double polled = Delay(5) + kFetch + 2 * kFetch + 2 * (Delay(5) + kFetch) + Delay(5) + kFetch + kFetch +
                            Delay(80) + kFetch + Delay(5) + kFetch + 2 * (Delay(5) + kFetch) + Delay(5) + kFetch +
                            Delay(50) + kFetch + 2 * (Delay(5) + kFetch) + Delay(80) + kFetch;
      return ms + polled + erase + data;
    }
  }
  return ms;
}

// The member's image, as the flash will hold it from byte 0: pattern bytes,
// the chip's own boot-loader bytes, the device's version and a code option
// whose crystal bits match the delivered chip's. Vrel-01 keeps its version
// at a byte address and its option block in its last 32 bytes.
std::vector<uint8_t> ProgramFor(const Member &m) {
  const catalogue::ChipLayout &layout = LayoutOf(m);
  const kvn::sim::VrelChip *chip = kvn::sim::FindVrelChip(m.chip);
  const bool hexImage = RecordOf(m).seriesCode == catalogue::kSeriesVrelHex;
  std::vector<uint8_t> memory(hexImage ? layout.flashBytes : layout.flashBytes - 256, 0);
  for (uint32_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>((i * 7 + (i >> 9)) % 255);
  std::copy_n(chip->boot.begin(), std::min<std::size_t>(chip->bootBytes, chip->boot.size()), memory.begin());
  const uint8_t version[4] = {chip->id[0], chip->id[1], 0, m.variant};
  std::copy_n(version, 4, memory.begin() + (hexImage ? layout.versionWordAddress : 2 * layout.versionWordAddress));
  if (hexImage) {
    std::fill(memory.end() - 32, memory.end(), 0xFF);  // the option block, bit 0 of its last byte newly set
  } else {
    const uint8_t option[8] = {0xC3, 0x5A, 1, 2, 3, 4, 0xFF, 5};
    std::copy_n(option, 8, memory.begin() + 2 * layout.codeOptionWordAddress);
  }
  return memory;
}

bool Load(const Member &m, const std::vector<uint8_t> &program) {
  if (RecordOf(m).seriesCode == catalogue::kSeriesVrelHex)
    return KvnISP_LoadBinBuffer(program.data(), static_cast<uint32_t>(program.size())) != 0;
  std::vector<uint8_t> block(256, 0);
  block.insert(block.end(), program.begin(), program.end());
  return KvnISP_LoadBuffer(block.data(), static_cast<uint32_t>(block.size())) != 0;
}

// Milliseconds from the start to the finished flag; -1 when the job failed.
double RunJob(const Member &m, const std::vector<uint8_t> &program) {
  KvnISP_SetPassword(KVN_ISP_PASSWORD);
  KvnISP_SetChipName(m.chip);
  KvnISP_SetVendorID(KVN_DEVICE_VENDOR_ID);
  KvnISP_SetProductID(KVN_DEVICE_PRODUCT_ID);
  KvnISP_SetResetFlag(1);
  if (!Load(m, program)) return -1;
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

  std::printf("%5s %-26s %-8s %7s %7s %9s %9s %9s\n", "group", "member", "chip", "variant", "reports", "pauses ms",
              "job ms", "beyond ms");
  for (const Member &m : kMembers) {
    const std::vector<uint8_t> program = ProgramFor(m);
    const kvn::sim::ModelOptions options{{"chip", m.chip}, {"variant", std::to_string(m.variant)}};
    double best = 1e12;
    for (int run = 0; run < runs; ++run) {
      kvn::sim::Testbed bed;
      std::string error;
      auto model = kvn::sim::MakeProductModel(options, error);
      if (!bed.Ok() || model == nullptr) {
        std::fprintf(stderr, "emulator: %s%s\n", bed.Error().c_str(), error.c_str());
        return 2;
      }
      kvn::sim::ProductSpec def;
      def.vendorId = KVN_DEVICE_VENDOR_ID;
      def.productId = KVN_DEVICE_PRODUCT_ID;
      def.interfaces.push_back(kvn::sim::InterfaceSpec::Of(kvn::sim::ProductReportKind(options), std::move(model)));
      if (bed.AddProduct(std::move(def), error) == nullptr) {
        std::fprintf(stderr, "testbed: %s\n", error.c_str());
        return 2;
      }
      const double ms = RunJob(m, program);
      if (ms < 0) {
        std::fprintf(stderr, "%s on %s: the job failed with code %u\n", m.name, m.chip, KvnISP_GetLastErrorCode());
        return 2;
      }
      best = std::min(best, ms);
    }
    // The best of the runs: a busy machine only ever adds time.
    std::printf("%5d %-26s %-8s %7u %7u %9.0f %9.1f %9.1f\n", m.group, m.name, m.chip, unsigned{m.variant},
                unsigned{LayoutOf(m).blockCount}, PausesMs(m), best, best - PausesMs(m));
  }
  return 0;
}
