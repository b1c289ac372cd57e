// The selector-to-group table and the worker's walk over the device mask,
// without any device (no traffic reaches a product).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "chip_catalogue.h"
#include "job.h"
#include "kvn_isp.h"
#include "library_state.h"
#include "procedures/procedure_groups.h"
#include "procedures/procedures.h"

namespace kvn::test {
namespace {

using Clock = std::chrono::steady_clock;

// The expected row holds one group per selector below kSelectorCount, so selectors 2 and 5 both
// expect group 5 and every other selector expects a group of its own. Every entry must also carry
// a connect procedure, since the dispatcher calls it without a null check being shown here.
TEST(GroupTable, SelectorsMapToTheirGroups) {
  const int32_t groups[procedures::kSelectorCount] = {1, 2, 5, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  for (uint32_t selector = 0; selector < procedures::kSelectorCount; ++selector) {
    const procedures::GroupEntry *entry = procedures::GroupOfSelector(selector);
    ASSERT_NE(entry, nullptr) << selector;
    EXPECT_EQ(entry->group, groups[selector]) << "selector " << selector;
    ASSERT_NE(entry->connect, nullptr);
  }
  // Selector 9 must reach the Tolv connect procedure. Selectors 2 and 5 share a group, so they
  // must share one procedure too.
  EXPECT_EQ(procedures::GroupOfSelector(9)->connect, &procedures::ConnectTolv);
  EXPECT_EQ(procedures::GroupOfSelector(2)->connect, procedures::GroupOfSelector(5)->connect);
  // A selector equal to kSelectorCount, and the largest uint32 value, both fall outside the table
  // and must give null rather than an entry read past its end.
  EXPECT_EQ(procedures::GroupOfSelector(12), nullptr);
  EXPECT_EQ(procedures::GroupOfSelector(0xFFFFFFFFu), nullptr);
}

// A catalogue row whose selector lies outside the table would fail here before any job could
// dispatch on it.
TEST(GroupTable, EveryCatalogueRowHasAnEntry) {
  for (const catalogue::ChipRecord &record : catalogue::kChipRecords) {
    EXPECT_NE(procedures::GroupOfSelector(record.procedureSelector), nullptr) << record.familyLabel;
  }
}

// Selector 6 lies inside the table and 12 and 99 lie outside it; all three must end with
// KVN_ISP_ERR_VARIANT. The code is cleared before each run, so the expectation can only be met by
// that run's own code.
TEST(GroupTable, GroupsWithoutAProcedureEndWithCode13NotWithSuccess) {
  auto state = std::make_unique<LibraryState>();
  for (uint32_t selector : {6u, 12u, 99u}) {
    state->context.SetLastError(0);
    procedures::RunConnectProcedure(selector, state->job, state->context);
    EXPECT_EQ(state->context.lastError.load(), KVN_ISP_ERR_VARIANT) << selector;
  }
}

TEST(GroupTable, EightBitGroupsWhoseBootEntryCannotBeWrittenEndWith7) {
  // No device is selected, so the boot-entry report cannot be written: the
  // product was never touched, and the job must not read as a success.
  auto state = std::make_unique<LibraryState>();
  for (const catalogue::ChipRecord &record : catalogue::kChipRecords) {
    // Selector 6 has no procedure, as the test above shows, and selector 9 is the Tolv connect.
    // Every other row runs its 8-bit procedure against that row's own catalogue data.
    if (record.procedureSelector == 6 || record.procedureSelector == 9) continue;
    state->job.chipIndex = static_cast<int32_t>(record.recordIndex);
    state->context.SetLastError(0);
    procedures::RunConnectProcedure(record.procedureSelector, state->job, state->context);
    EXPECT_EQ(state->context.lastError.load(), KVN_ISP_ERR_NO_DEVICE) << record.familyLabel;
  }
}

// The optional from LookupChipRow is dereferenced unchecked, so chip must name a catalogue row.
JobParameters ParametersFor(const char *chip, uint32_t mask) {
  JobParameters params;
  params.chipIndex = *catalogue::LookupChipRow(chip);
  params.deviceMask = mask;
  return params;
}

// With mask 0 no bit is visited: the worker only raises the finished flag and leaves the cleared
// code at 0.
TEST(JobWorker, MaskZeroFinishesAtOnceAndStoresNothing) {
  auto state = std::make_unique<LibraryState>();
  state->context.SetLastError(0);
  job::JobWorker(ParametersFor("Vrel-01", 0), *state);
  EXPECT_TRUE(state->workFinished.load());
  EXPECT_EQ(state->context.lastError.load(), 0);
}

// Mask 0x05 sets bits 0 and 2, yet the worker pauses at every position up to the highest set bit,
// which is 0, 1 and 2. That gives 3 × 500 ms, a lower bound of 1500 ms.
TEST(JobWorker, PausesHalfASecondAfterEveryBitPositionUpToTheHighest) {
  auto state = std::make_unique<LibraryState>();
  const auto start = Clock::now();
  job::JobWorker(ParametersFor("Vrel-01", 0x05), *state);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  EXPECT_GE(ms, 1500.0) << "bit positions 0, 1 and 2";
  EXPECT_TRUE(state->workFinished.load());
  EXPECT_EQ(state->context.lastError.load(), KVN_ISP_ERR_NO_DEVICE) << "no device row was ever filled";
}

TEST(JobWorker, AParameterBlockWithoutACatalogueRowProgramsNothingAndSaysSo) {
  auto state = std::make_unique<LibraryState>();
  JobParameters params;
  // kChipRecordCount is one past the last row, so no catalogue row backs this block. The worker
  // must still raise the finished flag and report the variant code.
  params.chipIndex = catalogue::kChipRecordCount;
  params.deviceMask = 1;
  job::JobWorker(params, *state);
  EXPECT_TRUE(state->workFinished.load());
  EXPECT_EQ(state->context.lastError.load(), KVN_ISP_ERR_VARIANT);
}

}  // namespace
}  // namespace kvn::test
