/*
 * Starts the background programming job and runs it. StartIsp checks that no job is running,
 * re-reads the settings, checks the password, discovers devices and resolves the chip row, then
 * fills state.job and hands it to a launcher. The worker walks the device mask, running the
 * connect procedure for each set row, and finally publishes workFinished. The atomics
 * workerRunning and workFinished together tell a start whether the last worker is still running.
 */
#include "job.h"

#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

#include "chip_catalogue.h"
#include "hid/device_table.h"
#include "hid/discovery.h"
#include "kvn_isp.h"
#include "password.h"
#include "platform/prompt_wakeup.h"
#include "procedures/procedure_groups.h"
#include "protocol/delays.h"
#include "settings.h"

namespace kvn::job {
namespace {

bool IsRunning(const LibraryState &state) {
  // workerRunning is written only by starts (this thread); the worker's last
  // act is workFinished, so a worker that has published it touches nothing
  // of the state any more.
  return state.workerRunning.load(std::memory_order_acquire) &&
         !state.workFinished.load(std::memory_order_acquire);
}

// Stores the code and clears workerRunning; workFinished stays false, so IsRunning reads false
// through workerRunning alone.
int32_t Refuse(LibraryState &state, int32_t code) {
  state.context.SetLastError(code);
  state.workerRunning.store(false, std::memory_order_release);
  return code;
}

// Stops at the first NUL or at the array's end, so an unterminated name stays inside the array.
std::string_view TextOf(const std::array<char, kChipNameBytes> &text) {
  return std::string_view(text.data(), strnlen(text.data(), text.size()));
}

void FillParameters(LibraryState &state, const catalogue::ChipRecord &record) {
  JobParameters &job = state.job;
  job.deviceMask = state.deviceMask;
  job.chipIndex = state.chipIndex;
  // A timing class out of range gives zero delays rather than reading past the table.
  const catalogue::TimingClass timing =
      record.timingClass < catalogue::kTimingClassCount
          ? catalogue::kTimingClasses[record.timingClass]
          : catalogue::TimingClass{0, 0};
  job.eraseStepDelayMs = timing.eraseStepDelayMs;
  job.blockDelayMs = timing.blockDelayMs;
  job.imageData = state.image.bytes.data();
  job.vendorId = state.vendorId;
  job.productId = state.productId;
  job.password = state.passwordBytes.data();
  job.securityLevel = state.codeSecurity;
  job.checkDeviceCmd = state.checkDeviceCmd;
}

}  // namespace

void JobWorker(JobParameters params, LibraryState &state) {
  // A start only hands over catalogue rows; anything else selects no group.
  const bool knownRow = params.chipIndex >= 0 && params.chipIndex < catalogue::kChipRecordCount;
  const uint32_t selector =
      knownRow ? catalogue::kChipRecords[static_cast<std::size_t>(params.chipIndex)].procedureSelector
               : procedures::kSelectorCount;
  uint32_t mask = params.deviceMask;
  int32_t row = 0;
  // Example: mask 0b101 runs rows 0 and 2 and waits three times, after bits 0, 1 and 2; the loop
  // ends once no higher bit remains.
  while (mask > 0) {
    if ((mask & 1u) != 0) {
      hid::SelectDevice(row);
      procedures::RunConnectProcedure(selector, params, state.context);
    }
    ++row;
    mask >>= 1;
    protocol::SpinDelay(kPauseAfterMaskBitMs);
  }
  state.workFinished.store(true, std::memory_order_release);
}

bool LaunchWorkerThread(const JobParameters &params, LibraryState &state) {
  try {
    // params is captured by copy and state by reference, so state must outlive the detached
    // thread.
    std::thread([params, &state] {
      platform::PreferRealTimeWakeups();
      JobWorker(params, state);
    }).detach();
    return true;
  } catch (const std::system_error &) {
    return false;
  }
}

int32_t StartIsp(LibraryState &state, WorkerLauncher launch) {
  if (IsRunning(state)) return KVN_ISP_ERR_JOB_RUNNING;

  state.checkDeviceCmd = ReadLibrarySettings();
  state.context.SetLastError(KVN_ISP_OK);
  // Cleared before launch, so a true value left by the previous worker cannot make the new job
  // look finished.
  state.workFinished.store(false, std::memory_order_release);

  if (!CheckPassword(state.passwordText.data(), state.passwordBytes)) {
    return Refuse(state, KVN_ISP_ERR_PASSWORD);
  }
  protocol::SpinDelay(kPauseBeforeDiscoveryMs);
  if (hid::FindDevices(state.vendorId, state.productId) <= 0) return Refuse(state, KVN_ISP_ERR_NO_DEVICE);

  // A name that matches no row, or a row out of range, falls back to row 0.
  state.chipIndex = catalogue::LookupChipRow(TextOf(state.selectedChipName)).value_or(0);
  if (state.chipIndex < 0 || state.chipIndex >= catalogue::kChipRecordCount) state.chipIndex = 0;
  const catalogue::ChipRecord &record =
      catalogue::kChipRecords[static_cast<std::size_t>(state.chipIndex)];
  if (record.seriesCode == catalogue::kSeriesVrelFile) {
    if (!state.chipSelected) return Refuse(state, KVN_ISP_ERR_CHIP_NAME);
    if (!state.imageLoaded) return Refuse(state, KVN_ISP_ERR_VREL_IMAGE);
  }

  FillParameters(state, record);
  // Set before launch, so a start that arrives while the new worker begins already sees the job
  // running.
  state.workerRunning.store(true, std::memory_order_release);
  if (!launch(state.job, state)) {
    state.workerRunning.store(false, std::memory_order_release);
    state.context.SetLastError(KVN_ISP_ERR_WORKER_NOT_STARTED);
    state.workFinished.store(true, std::memory_order_release);
    return KVN_ISP_ERR_WORKER_NOT_STARTED;
  }
  return KVN_ISP_OK;
}

}  // namespace kvn::job
