/*
 * Erases a Tolv chip's flash and checks that it is blank. The steps run in a fixed order and stop
 * at the first failure, each storing its own error code: the password command (its failure is
 * reported as a code option erase error), an optional code option write, the erase command, a
 * paced wait, then the blank check. ReadDeviceChecksum is also used by the verify phase.
 */
#include "procedures/common/erase_wait.h"
#include "procedures/common/procedure_result.h"
#include "procedures/tolv/phases.h"
#include "protocol/command_frame.h"

namespace kvn::procedures {
namespace {

using protocol::IspContext;

bool CheckBlank(const catalogue::ChipLayout &layout, IspContext &context) {
  uint16_t checksum = 0;
  // A failed read and a wrong checksum both end with the blank-check error.
  if (!ReadDeviceChecksum(context, checksum) || checksum != layout.blankChecksum)
    return Fail(context, KVN_ISP_ERR_FLASH_BLANK_CHECK);
  return true;
}

}  // namespace

bool ReadDeviceChecksum(IspContext &context, uint16_t &checksum) {
  protocol::LongFrame report{};
  if (!context.engine.Transport().ReadReport(report.data(), static_cast<int32_t>(report.size())))
    return false;
  // Bytes 8 and 9 of the report, low byte first: 0x34 at byte 8 and 0x12 at byte 9 give 0x1234.
  checksum = static_cast<uint16_t>(report[8] | (report[9] << 8));  // low byte first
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
  // Each step eraseWaitCount pauses (none for the largest chips).
  WaitForErase(context, job.eraseStepDelayMs, layout.eraseWaitCount);
  return CheckBlank(layout, context);
}

}  // namespace kvn::procedures
