/*
 * Erases a Tolv chip's flash and checks that it is blank, waiting out the erase with a local loop
 * that reports progress from 1 to 100. The steps run in order and stop at the first failure: the
 * password command, an optional code option write, the erase command, the wait, and a blank check.
 * The blank check compares the device's reported checksum with the layout's blank value.
 * ReadDeviceChecksum reads one raw report and takes the checksum from it through ReportedChecksum.
 */
#include "procedures/procedure_result.h"
#include "procedures/tolv_checksum.h"
#include "procedures/tolv_phases.h"
#include "protocol/command_frame.h"
#include "protocol/delays.h"

namespace kvn::procedures {
namespace {

using protocol::IspContext;

// The device erases while the library waits: progress 1-100, each step
// eraseWaitCount pauses of eraseStepDelayMs (none for the largest chips).
void WaitForErase(const JobParameters &job, const catalogue::ChipLayout &layout,
                  IspContext &context) {
  for (int32_t percent = 1; percent <= 100; ++percent) {
    context.ReportProgress(percent);
    // The total wait is 100 × eraseWaitCount × eraseStepDelayMs, so 2 pauses of 5 ms give 1000 ms;
    // a count of 0 reports progress without waiting.
    for (uint32_t wait = 0; wait < layout.eraseWaitCount; ++wait)
      protocol::SpinDelay(job.eraseStepDelayMs);
  }
}

bool CheckBlank(const catalogue::ChipLayout &layout, IspContext &context) {
  uint16_t checksum = 0;
  if (!ReadDeviceChecksum(context, checksum) || checksum != layout.blankChecksum)
    return Fail(context, KVN_ISP_ERR_FLASH_BLANK_CHECK);
  return true;
}

}  // namespace

bool ReadDeviceChecksum(IspContext &context, uint16_t &checksum) {
  protocol::LongFrame report{};
  if (!context.engine.Transport().ReadReport(report.data(), static_cast<int32_t>(report.size())))
    return false;
  checksum = ReportedChecksum(report.data());
  return true;
}

bool EraseTolvFlash(const JobParameters &job, const TolvChipRules &rules,
                    const catalogue::ChipLayout &layout, IspContext &context) {
  protocol::ISP_Command &engine = context.engine;
  if (!IspContext::CheckCommandResult(engine.CompareIspPassword02Long()))
    return Fail(context, KVN_ISP_ERR_OPTION_ERASE);
  context.ReportProgress(0);
  if (rules.writesOptionBeforeErase &&
      !IspContext::CheckCommandResult(engine.SetEncryptionAlgorithm03Long(context.deviceCodeOption)))
    return Fail(context, KVN_ISP_ERR_CODE_OPTION);
  if (!IspContext::CheckCommandResult(engine.EnableErase04Long(layout.eraseStart, layout.eraseCount)))
    return Fail(context, KVN_ISP_ERR_FLASH_ERASE);
  WaitForErase(job, layout, context);
  return CheckBlank(layout, context);
}

}  // namespace kvn::procedures
