#include "procedures/common/erase_wait.h"
#include "procedures/common/procedure_result.h"
#include "procedures/vrel/phases.h"

namespace kvn::procedures::vrel {

using protocol::IspContext;

bool EraseAndCheckBlank(VrelRun &run) {
  IspContext &context = run.context;
  const catalogue::ChipLayout &layout = run.layout;
  context.ReportProgress(0);
  // The short erase command carries an 8-bit count.
  if (!IspContext::CheckCommandResult(
          context.engine.EnableErase04(layout.eraseStart, static_cast<uint8_t>(layout.eraseCount))))
    return Fail(context, KVN_ISP_ERR_ERASE);
  // The boot loader cannot say how far it is: one step delay per percent.
  WaitForErase(context, run.job.eraseStepDelayMs, 1);
  if (!IspContext::CheckCommandResult(context.engine.ReadEraseStatus04()))
    return Fail(context, KVN_ISP_ERR_ERASE_STATUS);
  uint16_t checksum = 0;
  if (!IspContext::CheckCommandResult(context.engine.GetCheckSum06(checksum)) ||
      checksum != layout.blankChecksum)
    return Fail(context, KVN_ISP_ERR_BLANK_CHECK);
  return true;
}

}  // namespace kvn::procedures::vrel
