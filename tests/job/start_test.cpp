// KvnISP_StartISP's checks in their order, the parameter block, and the two
// cases around the worker: a start while it runs and a worker that cannot
// be started.
#include <gtest/gtest.h>

#include "job_rig.h"

namespace kvn::test {
namespace {

// The password is checked before any device is looked for. The product is counted once and then
// unplugged, so a discovery would drop the count to 0. A count still at 1 afterwards therefore
// proves that no discovery ran.
TEST_F(JobRig, NoPasswordIsRefusedBeforeAnyDeviceIsLookedFor) {
  sim::Product &product = PlugProduct();
  ASSERT_EQ(hid::FindDevices(KVN_DEVICE_VENDOR_ID, KVN_DEVICE_PRODUCT_ID), 1);
  product.Unplug();  // a discovery now would empty the table

  Prepare(*state, "Tolv-01", 1, "");
  // A stale code of 26 is set first, so the stored password error must come from this start.
  state->context.SetLastError(26);
  EXPECT_EQ(job::StartIsp(*state), KVN_ISP_ERR_PASSWORD);
  EXPECT_EQ(state->context.lastError.load(), KVN_ISP_ERR_PASSWORD);
  EXPECT_EQ(hid::GetDeviceCount(), 1) << "no discovery ran";
  EXPECT_FALSE(state->workFinished.load());

  // Spaces are refused as well as an empty string.
  std::memset(state->passwordText.data(), ' ', state->passwordText.size());  // a refused set blanks it
  EXPECT_EQ(job::StartIsp(*state), KVN_ISP_ERR_PASSWORD);
  EXPECT_EQ(hid::GetDeviceCount(), 1);
}

// With nothing plugged in, the start pauses at least 200 ms before discovery and then fails with
// NO_DEVICE. It sets neither the finished flag nor the running flag.
TEST_F(JobRig, NoMatchingDeviceGives7AfterThePauseBeforeDiscovery) {
  Prepare(*state, "Tolv-01", 1);
  const auto start = Clock::now();
  EXPECT_EQ(job::StartIsp(*state), KVN_ISP_ERR_NO_DEVICE);
  EXPECT_GE(MsSince(start), 200.0);
  EXPECT_EQ(state->context.lastError.load(), KVN_ISP_ERR_NO_DEVICE);
  EXPECT_FALSE(state->workFinished.load()) << "a refused start is not a finished job";
  EXPECT_FALSE(state->workerRunning.load());
}

// The previous job's code and finished flag are planted beforehand; the new job must end with code
// 0. The empty report log on interface 0 shows the product saw no traffic.
TEST_F(JobRig, MaskZeroFinishesAtOnceWithCodeZeroAndNoTraffic) {
  sim::Product &product = PlugProduct();
  Prepare(*state, "Tolv-01", 0);
  state->context.SetLastError(26);
  state->workFinished = true;  // the previous job's end
  EXPECT_EQ(job::StartIsp(*state), KVN_ISP_OK);
  ASSERT_TRUE(WaitFinished(*state, std::chrono::seconds(5)));
  EXPECT_EQ(state->context.lastError.load(), KVN_ISP_OK);
  EXPECT_TRUE(product.Interface(0).Reports().empty());
}

// Each case varies one input. The Vrel-file chip is refused until imageLoaded is set. An unknown
// name leaves chipIndex at row 0 and returns the chip-name error. A HEX/binary 8-bit chip starts
// with no image. The 32-bit Tolv chip starts with nothing loaded.
TEST_F(JobRig, EightBitChipsNeedTheirVrelImage) {
  PlugProduct();
  Prepare(*state, kVrelFileChip, 0);
  EXPECT_EQ(job::StartIsp(*state), KVN_ISP_ERR_VREL_IMAGE);
  EXPECT_EQ(state->context.lastError.load(), KVN_ISP_ERR_VREL_IMAGE);

  Prepare(*state, "no such chip", 0);  // falls back to row 0, an 8-bit chip, and none is selected
  EXPECT_EQ(job::StartIsp(*state), KVN_ISP_ERR_CHIP_NAME);
  EXPECT_EQ(state->chipIndex, 0);

  Prepare(*state, kVrelFileChip, 0);
  state->imageLoaded = true;
  EXPECT_EQ(job::StartIsp(*state), KVN_ISP_OK);
  ASSERT_TRUE(WaitFinished(*state, std::chrono::seconds(5)));

  Prepare(*state, kEightBitHexChip, 0);  // 8-bit, but its images are HEX or binary
  state->imageLoaded = false;
  EXPECT_EQ(job::StartIsp(*state), KVN_ISP_OK);
  ASSERT_TRUE(WaitFinished(*state, std::chrono::seconds(5)));

  Prepare(*state, "Tolv-01", 0);  // nothing loaded: the 32-bit chips skip both checks
  EXPECT_EQ(job::StartIsp(*state), KVN_ISP_OK);
}

// The name is matched regardless of letter case. The erase and block delays come from the row's
// timing class. The image and password fields must point into the state's own buffers, as pointer
// equality shows. The password bytes come from converting the default password text.
TEST_F(JobRig, StartFillsTheParameterBlockFromTheState) {
  PlugProduct();
  Prepare(*state, "tOLV-01", 0);  // letter case does not matter
  state->codeSecurity = 2;
  EXPECT_EQ(job::StartIsp(*state), KVN_ISP_OK);
  const int32_t row = *catalogue::LookupChipRow("Tolv-01");
  const catalogue::TimingClass timing =
      catalogue::kTimingClasses[catalogue::kChipRecords[static_cast<std::size_t>(row)].timingClass];
  const JobParameters &job = state->job;
  EXPECT_EQ(state->chipIndex, row);
  EXPECT_EQ(job.chipIndex, row);
  EXPECT_EQ(job.deviceMask, 0u);
  EXPECT_EQ(job.eraseStepDelayMs, timing.eraseStepDelayMs);
  EXPECT_EQ(job.blockDelayMs, timing.blockDelayMs);
  EXPECT_EQ(job.imageData, state->image.bytes.data()) << "the live buffer, not a copy";
  EXPECT_EQ(job.password, state->passwordBytes.data());
  EXPECT_EQ(state->passwordBytes, (std::array<uint8_t, 4>{0x20, 0x46, 0x13, 0x79}));
  EXPECT_EQ(job.vendorId, KVN_DEVICE_VENDOR_ID);
  EXPECT_EQ(job.productId, KVN_DEVICE_PRODUCT_ID);
  EXPECT_EQ(job.securityLevel, 2u);
  EXPECT_EQ(job.checkDeviceCmd, state->checkDeviceCmd);
}

// After the job starts, the host's mask is set to 0. The second start must be refused without
// storing its code, and the running job's copied mask must stay as it was. The first job then ends
// only after at least 1000 ms of pauses.
TEST_F(JobRig, AStartWhileTheWorkerRunsIsRefusedAndLeavesTheJobAlone) {
  PlugProduct();
  Prepare(*state, kEightBitHexChip, 0b111);  // three bit positions: 1.5 s of pauses
  ASSERT_EQ(job::StartIsp(*state), KVN_ISP_OK);
  const auto start = Clock::now();
  const uint32_t runningMask = state->job.deviceMask;

  state->deviceMask = 0;
  EXPECT_EQ(job::StartIsp(*state), KVN_ISP_ERR_JOB_RUNNING);
  EXPECT_LT(state->context.lastError.load(), KVN_ISP_ERR_JOB_RUNNING) << "the refusal is not stored";
  EXPECT_EQ(state->job.deviceMask, runningMask) << "the running job's parameters are untouched";

  ASSERT_TRUE(WaitFinished(*state, std::chrono::seconds(10)));
  EXPECT_GE(MsSince(start), 1000.0);
  EXPECT_EQ(state->context.lastError.load(), KVN_ISP_ERR_NO_DEVICE)
      << "the first job ends with its own code: bit 2 has no device to send the boot entry to";

  // The host mask is still 0 from above, so the accepted follow-up job ends at once with code 0.
  EXPECT_EQ(job::StartIsp(*state), KVN_ISP_OK) << "once finished, the next start is taken";
  ASSERT_TRUE(WaitFinished(*state, std::chrono::seconds(5)));
  EXPECT_EQ(state->context.lastError.load(), KVN_ISP_OK);
}

// Passed to StartIsp as its thread launcher, this reports failure without running the worker.
bool NoThread(const JobParameters &, LibraryState &) { return false; }

// When the launcher fails, StartIsp stores the not-started code and raises the finished flag, so a
// polling host sees an end. The running flag stays clear, which lets the next start, here with
// mask 0, be accepted.
TEST_F(JobRig, AWorkerThatCannotStartEndsTheJobWithCode42) {
  PlugProduct();
  Prepare(*state, "Tolv-01", 1);
  EXPECT_EQ(job::StartIsp(*state, NoThread), KVN_ISP_ERR_WORKER_NOT_STARTED);
  EXPECT_TRUE(state->workFinished.load()) << "a host polling anyway sees an end";
  EXPECT_EQ(state->context.lastError.load(), KVN_ISP_ERR_WORKER_NOT_STARTED);
  EXPECT_FALSE(state->workerRunning.load());

  state->deviceMask = 0;
  EXPECT_EQ(job::StartIsp(*state), KVN_ISP_OK) << "nothing is left blocking the next start";
}

// A start refused by its zeroed password after a finished job leaves nothing set. Once Prepare
// restores the password, the next start is accepted.
TEST_F(JobRig, ARefusedStartAfterAFinishedJobDoesNotBlockTheNext) {
  PlugProduct();
  Prepare(*state, "Tolv-01", 0);
  ASSERT_EQ(job::StartIsp(*state), KVN_ISP_OK);
  ASSERT_TRUE(WaitFinished(*state, std::chrono::seconds(5)));
  state->passwordText.fill(0);
  EXPECT_EQ(job::StartIsp(*state), KVN_ISP_ERR_PASSWORD);
  Prepare(*state, "Tolv-01", 0);
  EXPECT_EQ(job::StartIsp(*state), KVN_ISP_OK);
}

}  // namespace
}  // namespace kvn::test
