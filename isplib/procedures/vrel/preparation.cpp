// The steps between the boot loader's version check and the erase.
#include <array>
#include <span>

#include "procedures/common/procedure_result.h"
#include "procedures/common/xtal_question.h"
#include "procedures/vrel/phases.h"

namespace kvn::procedures::vrel {

using protocol::IspContext;

// A null password pointer skips the exchange and stores the password code; otherwise the four
// bytes go out once, and any result the check does not pass stores the same code.
bool SendPassword(VrelRun &run) {
  if (run.job.password != nullptr &&
      IspContext::CheckCommandResult(
          run.context.engine.CompareIspPassword02(std::span<const uint8_t, 4>(run.job.password, 4))))
    return true;
  return Fail(run.context, KVN_ISP_ERR_PASSWORD_COMMAND);
}

bool SetEncryption(VrelRun &run) {
  if (IspContext::CheckCommandResult(run.context.engine.SetEncryptionAlgorithm03())) return true;
  return Fail(run.context, KVN_ISP_ERR_ENCRYPTION);
}

bool ConfirmCrystalSetting(VrelRun &run) {
  std::array<uint8_t, 8> device{};
  // A code option that cannot be read returns true, so the run goes on unasked; only a false from
  // ConfirmXtalOption stops it, with the cancelled code.
  if (!IspContext::CheckCommandResult(run.context.engine.GetCodeOption09(device))) return true;
  if (ConfirmXtalOption(run.context, device, run.layout)) return true;
  return Fail(run.context, KVN_ISP_ERR_XTAL_CANCELLED);
}

}  // namespace kvn::procedures::vrel
