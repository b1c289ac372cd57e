// The fault matrix: for a short chip of every procedure group, a good job is
// counted report by report; then the job runs again once per sampled report
// (every command report, the first, middle and last data report), with that
// one report failing at the node in each way a cable or device fails. Every
// run must end: the finished flag, a code the error table knows, nonzero
// unless the flash proves the product was upgraded all the same, nothing
// sent after the failed report, and no wait beyond the failed call's own.
//
// A chip is one row of kChips. ctest runs each (chip, fault kind) pair as a
// test of its own, so the pairs run in parallel.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "job.h"
#include "kvn_isp.h"
#include "model_table.h"
#include "product_rig.h"

namespace kvn::test {
namespace {

using std::chrono::milliseconds;

// One chip of the matrix: how its product is plugged in, the image its job
// sends, and what the product's flash holds after a job that ended with 0.
struct MatrixChip {
  const char *name;  // the test's name for it
  const char *chip;  // the catalogue name the host selects
  const char *model;  // a model of sim/model_table.h
  sim::ModelOptions options;
  sim::DescriptorKind descriptor;
  uint16_t vendorId;
  uint16_t productId;
  std::size_t imageBytes;
  std::vector<uint8_t> (*flash)(sim::DeviceModel &model);
  std::vector<uint8_t> (*upgradedFlash)(const std::vector<uint8_t> &image);
};

std::vector<uint8_t> TolvFlash(sim::DeviceModel &model) {
  return static_cast<sim::ProductModel &>(model).Chip().Flash();
}

std::vector<uint8_t> WholeImage(const std::vector<uint8_t> &image) { return image; }

void PrintTo(const MatrixChip &chip, std::ostream *os) { *os << chip.name; }

const MatrixChip kChips[] = {
    {"Tolv05", "Tolv-05", "product", {{"chip", "Tolv-05"}}, sim::DescriptorKind::Vendor64, KVN_DEVICE_VENDOR_ID,
     KVN_DEVICE_PRODUCT_ID, 0x4000, TolvFlash, WholeImage},
};

// What goes wrong with the one report.
struct FaultKind {
  const char *name;
  ReportRecord::Kind reports;  // the kind of report it can hit
  sim::ReportFault fault;
  int error;
  milliseconds delay;  // the failing call's own time before it fails
};

void PrintTo(const FaultKind &kind, std::ostream *os) { *os << kind.name; }

const FaultKind kFaultKinds[] = {
    {"SetFeatureStalls", ReportRecord::Kind::SetFeature, sim::ReportFault::Fail, EPIPE, milliseconds(0)},
    {"SetFeatureDeviceGone", ReportRecord::Kind::SetFeature, sim::ReportFault::Fail, ENODEV, milliseconds(0)},
    // The kernel gives up on a get-feature that the device never answers
    // after 5 s.
    {"GetFeatureTimesOut", ReportRecord::Kind::GetFeature, sim::ReportFault::Fail, ETIMEDOUT, milliseconds(5000)},
    {"GetFeatureShortAnswer", ReportRecord::Kind::GetFeature, sim::ReportFault::ShortAnswer, 0, milliseconds(0)},
    {"GetFeatureGarbledAnswer", ReportRecord::Kind::GetFeature, sim::ReportFault::GarbledAnswer, 0, milliseconds(0)},
};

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
};

class FaultMatrix : public ::testing::TestWithParam<std::tuple<MatrixChip, FaultKind>> {
 protected:
  const MatrixChip &Chip() const { return std::get<0>(GetParam()); }
  const FaultKind &Kind() const { return std::get<1>(GetParam()); }

  std::vector<uint8_t> Image() const { return PatternImage(Chip().imageBytes, 5); }

  // One job against a fresh product whose node shows plan.
  MatrixRun RunWith(const sim::FaultPlan &plan) {
    MatrixRun run;
    ProductRig rig;
    EXPECT_TRUE(rig.Ok()) << rig.Error();
    std::string error;
    const sim::ModelEntry *entry = sim::FindModel(Chip().model);
    EXPECT_NE(entry, nullptr) << Chip().model;
    if (entry == nullptr) return run;
    std::unique_ptr<sim::DeviceModel> owned = entry->make(Chip().options, error);
    EXPECT_NE(owned, nullptr) << error;
    if (owned == nullptr) return run;
    sim::DeviceModel &model = *owned;
    sim::ProductSpec spec;
    spec.vendorId = Chip().vendorId;
    spec.productId = Chip().productId;
    spec.interfaces.push_back(sim::InterfaceSpec::Of(Chip().descriptor, std::move(owned)));
    sim::Product *product = rig.Bed().AddProduct(std::move(spec), error);
    EXPECT_NE(product, nullptr) << error;
    if (product == nullptr) return run;
    product->Interface(0).SetFaults(plan);

    JobRequest request;
    request.chip = Chip().chip;
    request.binImage = Image();
    request.vendorId = Chip().vendorId;
    request.productId = Chip().productId;
    run.outcome = rig.Run(request);
    run.reports = product->Interface(0).Reports();
    run.flash = Chip().flash(model);
    return run;
  }

  // The sampled reports that the fault kind can hit.
  std::vector<uint32_t> Targets(const std::vector<ReportRecord> &good) const {
    const SampledReports sampled = SampleReports(good);
    std::vector<uint32_t> targets;
    for (uint32_t number : sampled.commands) {
      if (good[number - 1].kind == Kind().reports) targets.push_back(number);
    }
    for (uint32_t number : sampled.data) {
      if (good[number - 1].kind == Kind().reports) targets.push_back(number);
    }
    return targets;
  }
};

TEST_P(FaultMatrix, EveryRunEndsTruthfullyWithoutWaitingBeyondTheFailedCall) {
  const MatrixRun good = RunWith({});
  ASSERT_EQ(good.outcome.startResult, 0);
  ASSERT_EQ(good.outcome.code, 0) << "the good job must succeed before faults mean anything";
  const std::vector<uint8_t> upgraded = Chip().upgradedFlash(Image());
  ASSERT_EQ(good.flash, upgraded);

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
    // Success is claimed only for a product that holds the image.
    if (run.outcome.code == 0) {
      EXPECT_EQ(run.flash, upgraded) << "code 0, but the product was not upgraded";
    }
    // Nothing is retried and nothing follows a failed report.
    ASSERT_EQ(run.reports.size(), number) << "reports went on after the failed one";
    const ReportRecord &failed = run.reports.back();
    EXPECT_EQ(failed.kind, Kind().reports);
    const double unwindMs = MsBetween(failed.time, run.outcome.finishedSeen);
    const double leastMs = static_cast<double>(Kind().delay.count() + job::kPauseAfterMaskBitMs);
    EXPECT_GE(unwindMs, leastMs);
    EXPECT_LE(unwindMs, leastMs + static_cast<double>(kUnwindAllowance.count()))
        << "the job's end was held up after the failed report";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Chips, FaultMatrix, ::testing::Combine(::testing::ValuesIn(kChips), ::testing::ValuesIn(kFaultKinds)),
    [](const ::testing::TestParamInfo<FaultMatrix::ParamType> &info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace kvn::test
