// How much time and processor a Tolv-01 job spends on its own, beyond what
// the protocol and the device cost, on the machine as it is and against two
// CPU-bound competitor processes per core that the benchmark starts and
// stops itself.
//
// One run: a whole job through the exports against an emulated Tolv-01
// (user firmware, 4096 data reports). Its time is set beside
//   - the pauses the job must take: 200 ms before discovery, the data pacing
//     (blocks x blockDelayMs), the command pauses (each CommandDelay(n)
//     counted as 2n) and 500 ms after the mask bit;
//   - the emulator's time for the same transfers: every report of the job,
//     replayed in order with bare open/ioctl/close on a second emulated
//     Tolv-01 that waits in its boot loader, paced like the job (only the
//     transfers are timed) on a thread of its own while the main thread
//     polls as during the job, under the same load; the unpaced replay is
//     shown beside it.
// What remains beyond the paced replay is the library's own overhead; the
// target is under 2 % of the job. The job's CPU time is that of the
// library's worker thread: the process's CPU time over the job less that of
// the threads that were there before it (the host polling, the emulator).
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/competitors.h"
#include "common/cpu_time.h"
#include "common/others_load.h"
#include "kvn_isp.h"
#include "kvn_product.h"
#include "product_model.h"
#include "platform/prompt_wakeup.h"
#include "protocol/delays.h"
#include "testbed.h"
#include "under_preload.h"

namespace {

using Clock = std::chrono::steady_clock;
using kvn::sim::ReportRecord;

constexpr uint32_t kBlocks = 0x1000;
constexpr uint32_t kBlockDelayMs = 1;
constexpr uint32_t kPauseBeforeDiscoveryMs = 200;
constexpr uint32_t kPauseAfterMaskBitMs = 500;
// Boot entry 10, version 10, code option erase 2 x 10, code option 2 x 10,
// erase 10, Enable Program 10: each CommandDelay(n) lasts at least 2n.
constexpr uint32_t kCommandPausesMs = 2 * (10 + 10 + 20 + 20 + 10 + 10);
constexpr double kPausesMs =
    kPauseBeforeDiscoveryMs + kBlocks * kBlockDelayMs + kCommandPausesMs + kPauseAfterMaskBitMs;

// Records of a Tolv-01 job: entry, version and its answer, code option
// erase, code option, erase, blank check, Enable Program and its answer,
// then the data reports.
constexpr std::size_t kFirstDataRecord = 9;

// How often the host looks at the finished flag: finer polling would itself
// compete with the job for the processors.
constexpr std::chrono::milliseconds kHostPollInterval{1};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

kvn::sim::Product *Plug(kvn::sim::Testbed &bed, const kvn::sim::ModelOptions &options, uint16_t productId) {
  std::string error;
  auto model = kvn::sim::MakeProductModel(options, error);
  if (model == nullptr) {
    std::fprintf(stderr, "model: %s\n", error.c_str());
    return nullptr;
  }
  kvn::sim::ProductSpec def;
  def.vendorId = KVN_DEVICE_VENDOR_ID;
  def.productId = productId;
  def.interfaces.push_back(kvn::sim::InterfaceSpec::Of(kvn::sim::DescriptorKind::Vendor64, std::move(model)));
  kvn::sim::Product *product = bed.AddProduct(std::move(def), error);
  if (product == nullptr) std::fprintf(stderr, "testbed: %s\n", error.c_str());
  return product;
}

struct JobTimes {
  Clock::time_point start;
  Clock::time_point end;
  double cpuMs = 0;      // the library's worker thread
  double othersCpuMs = 0;  // every other thread of the process: the host and the emulator
};

// The CPU clocks of the process's threads at one moment.
struct ThreadClocks {
  std::vector<pid_t> ids;
  std::vector<std::chrono::nanoseconds> cpu;

  static ThreadClocks Now() {
    ThreadClocks clocks{kvn::bench::ThreadIds(), {}};
    for (pid_t tid : clocks.ids) clocks.cpu.push_back(kvn::bench::ThreadCpuTime(tid));
    return clocks;
  }
  // CPU time these threads have used since, counting only those still
  // alive (a thread that ended meanwhile took its clock with it).
  std::chrono::nanoseconds UsedSince() const {
    std::chrono::nanoseconds sum{};
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const std::chrono::nanoseconds now = kvn::bench::ThreadCpuTime(ids[i]);
      if (now.count() >= 0 && cpu[i].count() >= 0) sum += now - cpu[i];
    }
    return sum;
  }
};

// Milliseconds from the start to the finished flag; -1 when the job failed.
double RunJob(const std::vector<uint8_t> &image, JobTimes &times) {
  KvnISP_SetPassword(KVN_ISP_PASSWORD);
  KvnISP_SetChipName(KVN_PRODUCT_CHIP_NAME);
  KvnISP_SetVendorID(KVN_DEVICE_VENDOR_ID);
  KvnISP_SetProductID(KVN_DEVICE_PRODUCT_ID);
  KvnISP_SetResetFlag(1);
  KvnISP_LoadBinBuffer(image.data(), static_cast<uint32_t>(image.size()));
  KvnISP_SetDevNum(1);
  const ThreadClocks before = ThreadClocks::Now();
  const std::chrono::nanoseconds processBefore = kvn::bench::ProcessCpuTime();
  const Clock::time_point start = Clock::now();
  if (KvnISP_StartISP() != 0) return -1;
  while (!KvnISP_IsWorkFinished()) std::this_thread::sleep_for(kHostPollInterval);
  const Clock::time_point end = Clock::now();
  const std::chrono::nanoseconds others = before.UsedSince();
  const std::chrono::nanoseconds process = kvn::bench::ProcessCpuTime() - processBefore;
  times = {start, end, Ms(process - others), Ms(others)};
  return KvnISP_GetLastErrorCode() == 0 ? Ms(end - start) : -1;
}

// The job's reports, replayed with one open, ioctl and close each, as the
// library moves them; milliseconds spent in the transfers. Paced, every data
// report is followed by the job's own pause (not counted), so the emulator
// runs under the same load as during the job.
double ReplayTransfers(const std::string &path, const std::vector<ReportRecord> &records, bool paced) {
  uint8_t buffer[65];
  Clock::duration spent{};
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ReportRecord &record = records[i];
    const Clock::time_point start = Clock::now();
    const int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) return -1;
    std::fill(std::begin(buffer), std::end(buffer), uint8_t{0});
    long result = 0;
    if (record.kind == ReportRecord::Kind::SetFeature) {
      std::copy_n(record.bytes.begin(), std::min<std::size_t>(record.bytes.size(), sizeof buffer), buffer);
      result = ioctl(fd, HIDIOCSFEATURE(sizeof buffer), buffer);
    } else {
      result = ioctl(fd, HIDIOCGFEATURE(sizeof buffer), buffer);
    }
    close(fd);
    spent += Clock::now() - start;
    if (result < 0) return -1;
    if (paced && i >= kFirstDataRecord && i < kFirstDataRecord + kBlocks) kvn::protocol::SpinDelay(kBlockDelayMs);
  }
  return Ms(spent);
}

// The replay under the job's own conditions: on a thread of its own while
// this thread polls as the host does during the job, with the priority of
// the library's worker.
double ReplayLikeTheJob(const std::string &path, const std::vector<ReportRecord> &records, bool paced) {
  std::atomic<bool> done{false};
  double ms = -1;
  std::thread replay([&] {
    kvn::platform::PreferRealTimeWakeups();  // as the library's worker thread
    ms = ReplayTransfers(path, records, paced);
    done.store(true, std::memory_order_release);
  });
  while (!done.load(std::memory_order_acquire)) std::this_thread::sleep_for(kHostPollInterval);
  replay.join();
  return ms;
}

struct RunFigures {
  double jobMs = 0;
  double cpuMs = 0;
  double othersCpuMs = 0;
  double bareMs = 0;
  double pacedMs = 0;
  double PacedShare() const { return 100.0 * (jobMs - kPausesMs - pacedMs) / jobMs; }
  double BareShare() const { return 100.0 * (jobMs - kPausesMs - bareMs) / jobMs; }
  double CpuShare() const { return 100.0 * cpuMs / jobMs; }
};

// One job on a fresh emulator, then its transfers replayed; false (with a
// message) when something failed.
bool RunOnce(const std::vector<uint8_t> &image, RunFigures &figures) {
  kvn::sim::Testbed bed;
  if (!bed.Ok()) {
    std::fprintf(stderr, "testbed: %s\n", bed.Error().c_str());
    return false;
  }
  kvn::sim::Product *target = Plug(bed, {{"chip", "Tolv-01"}}, KVN_DEVICE_PRODUCT_ID);
  kvn::sim::Product *mirror = Plug(bed, {{"chip", "Tolv-01"}, {"mode", "boot"}}, KVN_BOOT_PRODUCT_ID);
  if (target == nullptr || mirror == nullptr) return false;

  JobTimes times;
  figures.jobMs = RunJob(image, times);
  if (figures.jobMs < 0) {
    std::fprintf(stderr, "the job failed with code %u\n", KvnISP_GetLastErrorCode());
    return false;
  }
  figures.cpuMs = times.cpuMs;
  figures.othersCpuMs = times.othersCpuMs;
  const std::vector<ReportRecord> records = target->Interface(0).Reports();
  if (records.size() < kFirstDataRecord + kBlocks) {
    std::fprintf(stderr, "the job sent only %zu reports\n", records.size());
    return false;
  }
  // The fastest of three: a busy machine only ever adds time.
  figures.bareMs = 1e12;
  for (int i = 0; i < 3 && figures.bareMs >= 0; ++i) {
    const double ms = ReplayLikeTheJob(mirror->Interface(0).DevicePath(), records, false);
    figures.bareMs = ms < 0 ? ms : std::min(figures.bareMs, ms);
  }
  figures.pacedMs = ReplayLikeTheJob(mirror->Interface(0).DevicePath(), records, true);
  if (figures.bareMs < 0 || figures.pacedMs < 0) {
    std::fprintf(stderr, "replaying the transfers failed\n");
    return false;
  }
  std::printf("%-7s %9.1f %8.1f %6.1f%% %9.1f %9.1f %9.1f %10.2f%% %10.2f%%\n", "", figures.jobMs, figures.cpuMs,
              figures.CpuShare(), figures.othersCpuMs, figures.bareMs, figures.pacedMs, figures.BareShare(),
              figures.PacedShare());
  // Where the job's time went, from the emulator's timestamps: before the
  // first report (200 ms pause and discovery), the data phase beside its
  // pacing, and after the last report (500 ms pause).
  const double headMs = Ms(records.front().time - times.start) - kPauseBeforeDiscoveryMs;
  const double tailMs = Ms(times.end - records.back().time) - kPauseAfterMaskBitMs;
  const std::size_t lastData = kFirstDataRecord + kBlocks - 1;
  const double dataMs = Ms(records[lastData].time - records[kFirstDataRecord].time);
  std::printf("        %zu transfers; beyond the pauses: %.1f ms before the first report, %.1f ms after the"
              " last, %.3f ms per data report\n",
              records.size(), headMs, tailMs, (dataMs - (kBlocks - 1) * kBlockDelayMs) / (kBlocks - 1));
  return true;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct LoadSummary {
  double jobMs;       // median
  double cpuShare;    // median, % of the job's wall time
  double pacedShare;  // median library overhead against the paced replay
  double bareShare;
  double bestJobMs;
  double bestPacedMs;
  double bestBareMs;
};

// runs jobs on the current load; false when one failed.
bool RunLoad(const char *title, const std::vector<uint8_t> &image, int runs, LoadSummary &summary,
             const kvn::bench::Competitors *competitors) {
  const kvn::bench::OthersLoad others;
  const auto competitorsBefore = competitors != nullptr ? competitors->CpuTime() : std::chrono::nanoseconds{};
  double load[3] = {};
  getloadavg(load, 3);
  std::printf("%s (load average %.2f %.2f %.2f)\n", title, load[0], load[1], load[2]);
  std::vector<double> jobs, cpuShares, pacedShares, bareShares;
  summary.bestJobMs = summary.bestPacedMs = summary.bestBareMs = 1e12;
  for (int run = 1; run <= runs; ++run) {
    RunFigures f;
    if (!RunOnce(image, f)) return false;
    jobs.push_back(f.jobMs);
    cpuShares.push_back(f.CpuShare());
    pacedShares.push_back(f.PacedShare());
    bareShares.push_back(f.BareShare());
    summary.bestJobMs = std::min(summary.bestJobMs, f.jobMs);
    summary.bestPacedMs = std::min(summary.bestPacedMs, f.pacedMs);
    summary.bestBareMs = std::min(summary.bestBareMs, f.bareMs);
  }
  summary.jobMs = Median(jobs);
  summary.cpuShare = Median(cpuShares);
  summary.pacedShare = Median(pacedShares);
  summary.bareShare = Median(bareShares);
  const auto competitorsCpu =
      competitors != nullptr ? competitors->CpuTime() - competitorsBefore : std::chrono::nanoseconds{};
  std::printf("        median: job %.1f ms, CPU %.1f%% of it, library overhead %.2f%% against the paced replay"
              " (%.2f%% against the back-to-back one); other programs used %.1f%% of the processors\n",
              summary.jobMs, summary.cpuShare, summary.pacedShare, summary.bareShare, others.Percent(competitorsCpu));
  return true;
}

const char *Verdict(bool met) { return met ? "met" : "NOT met"; }

}  // namespace

int main(int argc, char **argv) {
  if (!kvn::sim::Testbed::PreloadActive()) return kvn::bench::RunUnderPreload(argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  constexpr int kCompetitorsPerCore = 2;

  std::vector<uint8_t> image(0x40000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + (i >> 9));

  std::printf("Tolv-01 job against the emulator: %u data reports, pauses %.0f ms, %d runs per load\n", kBlocks,
              kPausesMs, runs);
  std::printf("%-7s %9s %8s %7s %9s %9s %9s %11s %11s\n", "", "job ms", "CPU ms", "CPU", "others", "bare ms",
              "paced ms", "over(bare)", "over(paced)");
  LoadSummary idle{}, loaded{};
  if (!RunLoad("machine as it is:", image, runs, idle, nullptr)) return 2;
  {
    const kvn::bench::Competitors competitors(kCompetitorsPerCore);
    char title[96];
    std::snprintf(title, sizeof title, "against %zu CPU-bound competitor processes (%d per core):",
                  competitors.Count(), kCompetitorsPerCore);
    if (!RunLoad(title, image, runs, loaded, &competitors)) return 2;
  }

  // The paced replay is the baseline: between data reports the emulator's
  // thread goes idle during the pause and must wake for each transfer,
  // exactly as during the job, which the back-to-back replay never pays.
  std::printf("library overhead as it is: median %.2f%% of the job against the paced replay (target under 2%%): %s\n",
              idle.pacedShare, Verdict(idle.pacedShare < 2.0));
  // On a machine shared with other work every figure only grows; the best
  // of each is the closest to the truth.
  const double bestPacedShare = 100.0 * (idle.bestJobMs - kPausesMs - idle.bestPacedMs) / idle.bestJobMs;
  std::printf("  best of %d: job %.1f ms, paced transfers %.1f ms, back-to-back %.1f ms: overhead %.1f ms = %.2f%%\n",
              runs, idle.bestJobMs, idle.bestPacedMs, idle.bestBareMs, idle.bestJobMs - kPausesMs - idle.bestPacedMs,
              bestPacedShare);
  std::printf("job CPU time: median %.1f%% of its wall time as it is, %.1f%% against the competitors"
              " (target at most 15%%): %s\n",
              idle.cpuShare, loaded.cpuShare, Verdict(idle.cpuShare <= 15.0 && loaded.cpuShare <= 15.0));
  const double stretch = loaded.jobMs / idle.jobMs;
  std::printf("job wall time against the competitors: median %.1f ms = %.3f x the %.1f ms as it is (target at"
              " most 1.15 x): %s; overhead against the paced replay under that load %.2f%%\n",
              loaded.jobMs, stretch, idle.jobMs, Verdict(stretch <= 1.15), loaded.pacedShare);
  return 0;
}
