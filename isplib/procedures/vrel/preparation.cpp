// The steps between the boot loader's version check and the erase.
#include <array>
#include <span>

#include "procedures/common/procedure_result.h"
#include "procedures/common/xtal_question.h"
#include "procedures/vrel/phases.h"

namespace kvn::procedures::vrel {
namespace {

// The question itself, on a code option read from the device.
bool AskAboutCrystal(VrelRun &run, const std::array<uint8_t, 8> &device) {
  return ConfirmXtalOption(run.context, device, run.layout) || Fail(run.context, KVN_ISP_ERR_XTAL_CANCELLED);
}

}  // namespace

bool SendPassword(VrelRun &run) {
  if (run.job.password != nullptr &&
      run.Sends(run.commands.comparePassword, std::span<const uint8_t, 4>(run.job.password, 4)))
    return true;
  return Fail(run.context, KVN_ISP_ERR_PASSWORD_COMMAND);
}

bool SetEncryption(VrelRun &run) {
  return run.Sends(run.commands.setEncryption) || Fail(run.context, KVN_ISP_ERR_ENCRYPTION);
}

bool ConfirmCrystalSetting(VrelRun &run) {
  std::array<uint8_t, 8> device{};
  if (!run.Sends(run.commands.readCodeOption, device)) return true;
  return AskAboutCrystal(run, device);
}

bool ConfirmCrystalSettingAfterCheckedRead(VrelRun &run) {
  std::array<uint8_t, 8> device{};
  if (!run.Sends(run.commands.readCodeOption, device)) return Fail(run.context, KVN_ISP_ERR_CODE_OPTION);
  return AskAboutCrystal(run, device);
}

}  // namespace kvn::procedures::vrel
