// The fault matrix: for a short chip of every procedure group and 8-bit
// member, a good job is counted report by report; then the job runs again
// once per sampled report (the command reports and the first, middle and
// last data report), with that one report failing at the node in each way a
// cable or device fails. Every run must end: the finished flag, a code the
// error table knows, nonzero unless the product's state proves it was
// upgraded all the same, nothing sent after the failed report, and no wait
// beyond the failed call's own.
//
// A chip is one row of kChips. The Tolv row visits every sampled report in
// every fault kind. The 8-bit rows share most of their steps, so each
// visits the parts of the job that are its member's own (the commands
// before the data, the data, the commands after it) with a refused set, a
// failing get and a garbled answer; the Tolv row's device gone and time-out
// fail a set and a get the same way (the second five seconds later). A short
// answer keeps its header and reads as zeros: where an 8-bit boot loader
// answers with data that no status guards (its code option), the library
// takes those zeros as the device's word, so only the polled row, whose
// answers are fetched and re-read, adds short answers. ctest runs each
// (chip, fault kind) pair as a test of its own, so the pairs run in
// parallel.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "chip_catalogue.h"
#include "job.h"
#include "kvn_isp.h"
#include "product_rig.h"

namespace kvn::test {
namespace {

using std::chrono::milliseconds;

// What goes wrong with the one report.
struct FaultKind {
  const char *name;
  ReportRecord::Kind reports;  // the kind of report it can hit
  sim::ReportFault fault;
  int error;
  milliseconds delay;  // the failing call's own time before it fails
};

constexpr FaultKind kSetStalls{"SetFeatureStalls", ReportRecord::Kind::SetFeature, sim::ReportFault::Fail, EPIPE,
                               milliseconds(0)};
constexpr FaultKind kSetGone{"SetFeatureDeviceGone", ReportRecord::Kind::SetFeature, sim::ReportFault::Fail, ENODEV,
                             milliseconds(0)};
// The kernel gives up on a get-feature that the device never answers after 5 s.
constexpr FaultKind kGetTimesOut{"GetFeatureTimesOut", ReportRecord::Kind::GetFeature, sim::ReportFault::Fail,
                                 ETIMEDOUT, milliseconds(5000)};
constexpr FaultKind kGetStalls{"GetFeatureStalls", ReportRecord::Kind::GetFeature, sim::ReportFault::Fail, EPIPE,
                               milliseconds(0)};
constexpr FaultKind kGetShort{"GetFeatureShortAnswer", ReportRecord::Kind::GetFeature, sim::ReportFault::ShortAnswer,
                              0, milliseconds(0)};
constexpr FaultKind kGetGarbled{"GetFeatureGarbledAnswer", ReportRecord::Kind::GetFeature,
                                sim::ReportFault::GarbledAnswer, 0, milliseconds(0)};

const std::vector<FaultKind> kEveryKind{kSetStalls, kSetGone, kGetTimesOut, kGetShort, kGetGarbled};
const std::vector<FaultKind> kFailingTransfers{kSetStalls, kGetStalls, kGetGarbled};
// The polled boot loader's answers are fetched and re-read: a garbled or
// short one takes paths of its own there.
const std::vector<FaultKind> kPolledPaths{kSetStalls, kGetStalls, kGetShort, kGetGarbled};

// Which parts of the job a row's faults visit.
enum Parts : uint8_t { kHead = 1, kData = 2, kTail = 4, kWholeJob = kHead | kData | kTail };

// One chip of the matrix: the product (model "product"), the image its job
// sends, and which flash bytes a good job makes equal to the image's.
struct MatrixChip {
  const char *name;  // the test's name for it
  const char *chip;  // the catalogue name the host selects
  sim::ModelOptions options;
  std::vector<uint8_t> (*image)();
  bool vrelFile;                // loaded as a Vrel block (header and program memory), else as binary
  std::size_t programBytes;     // flash bytes from 0 that hold the image's program bytes after a good job
  uint8_t parts;
  const std::vector<FaultKind> *kinds;
  // A command before the data whose failure the procedure takes no notice
  // of (the crystal question's code option read); 0: none.
  uint8_t headCommandIgnored = 0;
  // The option page's raw reports after the data: a failed one ends the
  // writing, and the page's checksum decides.
  bool pageReportsPassedOver = false;
};

std::size_t ChecksumBytes(const char *chip, uint8_t variant = 0) {
  const int32_t record = *catalogue::LookupChipRow(chip);
  return catalogue::kChipLayouts[catalogue::kChipRecords[static_cast<std::size_t>(record)].layoutBase + variant]
      .checksumBytes;
}

template <uint8_t Variant>
std::vector<uint8_t> Vrel(const char *chip) {
  VrelImageRecipe recipe;
  recipe.chip = chip;
  recipe.variant = Variant;
  return VrelImage(recipe);
}

const MatrixChip kChips[] = {
    {"Tolv05", "Tolv-05", {{"chip", "Tolv-05"}}, [] { return PatternImage(0x4000, 5); }, false, 0x4000, kWholeJob,
     &kEveryKind},
    // The 8-bit members, each in the parts of the job that are its own.
    {"Vrel24WithEncryption", "Vrel-24", {{"chip", "Vrel-24"}}, [] { return Vrel<0>("Vrel-24"); }, true,
     ChecksumBytes("Vrel-24"), kData | kTail, &kFailingTransfers},
    {"Vrel24Basic", "Vrel-24", {{"chip", "Vrel-24"}, {"variant", "1"}}, [] { return Vrel<1>("Vrel-24"); }, true,
     ChecksumBytes("Vrel-24", 1), kHead, &kFailingTransfers},
    {"Vrel15WithXtalCheck", "Vrel-15", {{"chip", "Vrel-15"}}, [] { return Vrel<0>("Vrel-15"); }, true,
     ChecksumBytes("Vrel-15"), kHead, &kFailingTransfers, 0x09},
    {"Vrel07NoOption", "Vrel-07", {{"chip", "Vrel-07"}}, [] { return Vrel<0>("Vrel-07"); }, true,
     ChecksumBytes("Vrel-07"), kTail, &kFailingTransfers},
    {"Vrel07OptionPage", "Vrel-07", {{"chip", "Vrel-07"}, {"variant", "1"}}, [] { return Vrel<1>("Vrel-07"); }, true,
     ChecksumBytes("Vrel-07", 1), kTail, &kFailingTransfers, 0, true},
    {"Vrel05LongReports", "Vrel-05", {{"chip", "Vrel-05"}}, [] { return Vrel<0>("Vrel-05"); }, true,
     ChecksumBytes("Vrel-05"), kTail, &kFailingTransfers, 0, true},
    {"Vrel01OptionBlock", "Vrel-01", {{"chip", "Vrel-01"}}, OptionBlockImage, false, ChecksumBytes("Vrel-01"),
     kHead | kData, &kFailingTransfers},
    {"Vrel09Polled", "Vrel-09", {{"chip", "Vrel-09"}}, [] { return Vrel<0>("Vrel-09"); }, true,
     ChecksumBytes("Vrel-09"), kHead | kData, &kPolledPaths},
};

struct MatrixCase {
  const MatrixChip *chip;
  FaultKind kind;
};

void PrintTo(const MatrixCase &c, std::ostream *os) { *os << c.chip->name << "_" << c.kind.name; }

// Under a sanitizer the jobs run slower and the question is memory and
// races rather than paths: there the 8-bit rows are one of each command
// set (direct and polled), with refused sets only. Every member's own steps
// still run in those builds through the 8-bit job and error-code tests.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

bool KeptUnderSanitizer(const MatrixChip &chip) {
  const std::string name = chip.name;
  return chip.kinds == &kEveryKind || name == "Vrel24WithEncryption" || name == "Vrel09Polled";
}

std::vector<MatrixCase> Cases() {
  std::vector<MatrixCase> cases;
  for (const MatrixChip &chip : kChips) {
    if (kSanitized && !KeptUnderSanitizer(chip)) continue;
    const bool fewer = kSanitized && chip.kinds != &kEveryKind;
    for (const FaultKind &kind : *chip.kinds) {
      if (!fewer || std::string(kind.name) == kSetStalls.name) cases.push_back({&chip, kind});
    }
  }
  return cases;
}

// After the failed report the job only unwinds and makes the worker's pause
// after the mask bit. The allowance covers a loaded machine (a busy-waiting
// worker descheduled for a while); a retry or a second timeout would not fit
// into it next to the sampled report count check. Compared with a bound on
// the whole job it does not depend on how long the good run took under
// another moment's load.
constexpr milliseconds kUnwindAllowance(5000);

struct MatrixRun {
  JobOutcome outcome;
  std::vector<ReportRecord> reports;
  std::vector<uint8_t> flash;
  std::vector<uint8_t> state;  // flash, then (8-bit chips) the code option
};

class FaultMatrix : public ::testing::TestWithParam<MatrixCase> {
 protected:
  const MatrixChip &Chip() const { return *GetParam().chip; }
  const FaultKind &Kind() const { return GetParam().kind; }

  // The image as the host loads it, and its program bytes as the flash holds them.
  std::vector<uint8_t> Image() const { return Chip().image(); }
  std::vector<uint8_t> Program() const {
    const std::vector<uint8_t> image = Image();
    return Chip().vrelFile ? std::vector<uint8_t>(image.begin() + kVrelHeaderBytes, image.end()) : image;
  }

  // One job against a fresh product whose node shows plan.
  MatrixRun RunWith(const sim::FaultPlan &plan) {
    MatrixRun run;
    ProductRig rig;
    EXPECT_TRUE(rig.Ok()) << rig.Error();
    const RigProduct product = rig.Add(Chip().options);
    if (product.model == nullptr) return run;
    product.Node().SetFaults(plan);

    JobRequest request;
    request.chip = Chip().chip;
    (Chip().vrelFile ? request.vrelImage : request.binImage) = Image();
    run.outcome = rig.Run(request);
    run.reports = product.Reports();
    if (Chip().vrelFile || std::string(Chip().chip) == "Vrel-01") {
      run.flash = product.Vrel().Flash();
      run.state = run.flash;
      const std::vector<uint8_t> option = product.Vrel().CodeOption();
      run.state.insert(run.state.end(), option.begin(), option.end());
    } else {
      run.flash = product.Tolv().Flash();
      run.state = run.flash;
    }
    return run;
  }

  // A report whose failure the row's procedure passes over: one of the
  // command named for the head (the command, or the answer to it), or a raw
  // page report after the data.
  bool Ignored(const std::vector<ReportRecord> &good, uint32_t number) const {
    const bool head = number < SampleReports(good).dataStart;
    if (!head) return Chip().pageReportsPassedOver && IsRawReport(good[number - 1]);
    if (Chip().headCommandIgnored == 0) return false;
    for (uint32_t i = number; i > 0; --i) {
      if (good[i - 1].kind != ReportRecord::Kind::SetFeature) continue;
      const std::vector<uint8_t> frame = DataOf(good[i - 1]);
      return frame.size() >= 3 && frame[0] == Chip().headCommandIgnored && frame[1] == 0xAA && frame[2] == 0x55;
    }
    return false;
  }

  // A set-feature that carries bytes to be programmed, not a command frame.
  static bool IsRawReport(const ReportRecord &record) {
    const std::vector<uint8_t> frame = DataOf(record);
    return record.kind == ReportRecord::Kind::SetFeature && frame.size() >= 3 &&
           !(frame[1] == 0xAA && frame[2] == 0x55);
  }

  // The sampled reports in the row's parts that the fault kind can hit. Of
  // a run of raw reports outside the data phase (an option page's), only
  // the first, middle and last are visited, as of the data phase.
  std::vector<uint32_t> Targets(const std::vector<ReportRecord> &good) const {
    const SampledReports sampled = SampleReports(good);
    std::vector<uint32_t> targets;
    for (uint32_t number : sampled.commands) {
      const uint8_t part = number < sampled.dataStart ? kHead : kTail;
      if ((Chip().parts & part) == 0 || good[number - 1].kind != Kind().reports) continue;
      if (IsRawReport(good[number - 1]) && !EndOrMiddleOfRawRun(good, number)) continue;
      targets.push_back(number);
    }
    for (uint32_t number : sampled.data) {
      if ((Chip().parts & kData) != 0 && good[number - 1].kind == Kind().reports) targets.push_back(number);
    }
    return targets;
  }

  // The first, middle or last report of the run of raw reports that holds number.
  static bool EndOrMiddleOfRawRun(const std::vector<ReportRecord> &good, uint32_t number) {
    std::size_t first = number - 1, last = number - 1;
    while (first > 0 && IsRawReport(good[first - 1])) --first;
    while (last + 1 < good.size() && IsRawReport(good[last + 1])) ++last;
    const std::size_t at = number - 1;
    return at == first || at == last || at == first + (last - first) / 2;
  }
};

TEST_P(FaultMatrix, EveryRunEndsTruthfullyWithoutWaitingBeyondTheFailedCall) {
  const MatrixRun good = RunWith({});
  ASSERT_EQ(good.outcome.startResult, 0);
  ASSERT_EQ(good.outcome.code, 0) << "the good job must succeed before faults mean anything";
  const std::vector<uint8_t> program = Program();
  ASSERT_GE(good.flash.size(), Chip().programBytes);
  ASSERT_TRUE(std::equal(good.flash.begin(), good.flash.begin() + Chip().programBytes, program.begin()))
      << "the good job leaves the image in the flash";

  const std::vector<uint32_t> targets = Targets(good.reports);
  ASSERT_FALSE(targets.empty());
  for (uint32_t number : targets) {
    SCOPED_TRACE("fault at report " + std::to_string(number) + " of " + std::to_string(good.reports.size()));
    sim::FaultPlan plan;
    plan.faultReportNumber = number;
    plan.reportFault = Kind().fault;
    plan.reportErrno = Kind().error;
    plan.faultDelay = Kind().delay;
    const MatrixRun run = RunWith(plan);

    std::printf("[ matrix   ] %s %s report %u/%zu: code %u, %.0f ms\n", Chip().name, Kind().name, number,
                good.reports.size(), run.outcome.code, MsBetween(run.outcome.started, run.outcome.finishedSeen));
    ASSERT_EQ(run.outcome.startResult, 0);
    ASSERT_NE(run.outcome.finishedSeen, Clock::time_point{}) << "the job never finished";
    EXPECT_NE(KvnIspErrorMeaning(run.outcome.code), nullptr) << "code " << run.outcome.code << " has no meaning";
    // Success is claimed only for a product that ends as the good job left it.
    if (run.outcome.code == 0) {
      EXPECT_EQ(run.state, good.state) << "code 0, but the product was not upgraded";
    }
    // Nothing is retried and nothing follows a failed report, but for one
    // whose failure the procedure ignores. An answer that arrived wrong may
    // be read again (a data report's acknowledgement) or taken as the
    // device's word; the outcome above is what counts then.
    if (run.reports.size() > number) {
      EXPECT_TRUE(Kind().fault != sim::ReportFault::Fail || Ignored(good.reports, number))
          << "reports went on after the failed one";
      continue;
    }
    const ReportRecord &failed = run.reports.back();
    EXPECT_EQ(failed.kind, Kind().reports);
    const double unwindMs = MsBetween(failed.time, run.outcome.finishedSeen);
    const double leastMs = static_cast<double>(Kind().delay.count() + job::kPauseAfterMaskBitMs);
    EXPECT_GE(unwindMs, leastMs);
    EXPECT_LE(unwindMs, leastMs + static_cast<double>(kUnwindAllowance.count()))
        << "the job's end was held up after the failed report";
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, FaultMatrix, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<MatrixCase> &info) {
                           return std::string(info.param.chip->name) + "_" + info.param.kind.name;
                         });

}  // namespace
}  // namespace kvn::test
