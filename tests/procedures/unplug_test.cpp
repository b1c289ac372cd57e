// A product unplugged in the middle of a Tolv-05 job, after every command
// report and after sampled data reports: the job ends with a code, the
// product plugged in again under its boot loader's ids is found and
// upgraded by a second job, and neither job leaves a descriptor open.
#include <gtest/gtest.h>

#include <string>

#include "../common/open_descriptors.h"
#include "kvn_isp.h"
#include "product_rig.h"

namespace kvn::test {
namespace {

constexpr const char *kChip = "Tolv-05";
constexpr std::size_t kFlashBytes = 0x4000;

JobRequest RequestFor(uint16_t vendorId, uint16_t productId) {
  JobRequest request;
  request.chip = kChip;
  request.binImage = PatternImage(kFlashBytes, 9);
  request.vendorId = vendorId;
  request.productId = productId;
  return request;
}

// Which of the sampled reports a test unplugs after (three tests, so that
// ctest can run them side by side).
enum class Reports { CommandsBeforeData, CommandsAfterData, Data };

std::vector<uint32_t> Targets(const SampledReports &sampled, Reports which) {
  if (which == Reports::Data) return sampled.data;
  const uint32_t firstData = sampled.data.empty() ? 0 : sampled.data.front();
  std::vector<uint32_t> targets;
  for (uint32_t number : sampled.commands) {
    if ((number < firstData) == (which == Reports::CommandsBeforeData)) targets.push_back(number);
  }
  return targets;
}

class UnplugMidJob : public ::testing::TestWithParam<Reports> {};

TEST_P(UnplugMidJob, TheJobEndsAndTheReappearingProductIsUpgradedWithoutLeaks) {
  const JobRequest first = RequestFor(KVN_DEVICE_VENDOR_ID, KVN_DEVICE_PRODUCT_ID);
  const JobRequest second = RequestFor(KVN_BOOT_VENDOR_ID, KVN_BOOT_PRODUCT_ID);
  std::vector<ReportRecord> good;
  {
    // Also sets up whatever the library and the testbed make once per process.
    ProductRig rig;
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    const RigProduct product = rig.Add({{"chip", kChip}});
    ASSERT_EQ(rig.Run(first).code, 0);
    good = product.Reports();
  }
  const std::vector<uint32_t> targets = Targets(SampleReports(good), GetParam());
  ASSERT_FALSE(targets.empty());

  for (uint32_t number : targets) {
    SCOPED_TRACE("unplugged after report " + std::to_string(number) + " of " + std::to_string(good.size()));
    ProductRig rig;
    ASSERT_TRUE(rig.Ok()) << rig.Error();
    const RigProduct product = rig.Add({{"chip", kChip}});
    sim::FaultPlan plan;
    plan.unplugAfterReports = number;
    product.Node().SetFaults(plan);
    // A discovery first: the testbed sets itself up at its first client.
    ASSERT_EQ(KvnISP_GetDevNum(KVN_DEVICE_VENDOR_ID, KVN_DEVICE_PRODUCT_ID), 1);
    const std::map<int, std::string> beforeFirst = SteadyOpenDescriptors();

    const JobOutcome cut = rig.Run(first);
    ASSERT_EQ(cut.startResult, 0);
    EXPECT_TRUE(product.product->Gone());
    const std::vector<uint8_t> left = product.Tolv().Flash();
    if (number == good.size()) {
      // Unplugged after its last report: the job was done.
      EXPECT_EQ(cut.code, 0);
      EXPECT_EQ(left, first.binImage);
    } else {
      EXPECT_NE(cut.code, 0) << "a job cut short must not claim success";
      EXPECT_NE(KvnIspErrorMeaning(cut.code), nullptr) << "code " << cut.code;
    }
    EXPECT_EQ(OpenDescriptorsSettled(beforeFirst), beforeFirst) << "the cut job left descriptors open";

    // Plugged in again, the chip still holds what it held, and starts in
    // its boot loader.
    const RigProduct again = rig.Add({{"chip", kChip}, {"mode", "boot"}}, left);
    ASSERT_NE(again.model, nullptr);
    ASSERT_EQ(KvnISP_GetDevNum(KVN_BOOT_VENDOR_ID, KVN_BOOT_PRODUCT_ID), 1);
    const std::map<int, std::string> beforeSecond = SteadyOpenDescriptors();
    const JobOutcome redone = rig.Run(second);
    ASSERT_EQ(redone.startResult, 0) << "the reappearing product was not found";
    EXPECT_EQ(redone.code, 0);
    EXPECT_EQ(again.Tolv().Flash(), second.binImage);
    EXPECT_FALSE(again.Tolv().InBootLoader());
    EXPECT_EQ(OpenDescriptorsSettled(beforeSecond), beforeSecond) << "the second job left descriptors open";
  }
}

INSTANTIATE_TEST_SUITE_P(Tolv05, UnplugMidJob,
                         ::testing::Values(Reports::CommandsBeforeData, Reports::CommandsAfterData, Reports::Data),
                         [](const ::testing::TestParamInfo<Reports> &info) {
                           switch (info.param) {
                             case Reports::CommandsBeforeData: return "AfterEachCommandReportBeforeTheData";
                             case Reports::CommandsAfterData: return "AfterEachCommandReportAfterTheData";
                             case Reports::Data: return "AfterTheFirstMiddleAndLastDataReport";
                           }
                           return "";
                         });

}  // namespace
}  // namespace kvn::test
