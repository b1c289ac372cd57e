// Group 9: the connect procedure of every Tolv chip.
#include "procedures/common/layout_selection.h"
#include "procedures/common/procedure_result.h"
#include "procedures/common/setting_text.h"
#include "procedures/common/working_catalogue.h"
#include "procedures/procedures.h"
#include "procedures/tolv/chip_rules.h"
#include "procedures/tolv/security_checks.h"

namespace kvn::procedures {
namespace {

// All four bytes: a boot loader of another chip or variant is not this chip's.
bool VersionBelongsToChip(const std::array<uint8_t, 4> &device,
                          const std::array<uint8_t, 4> &expected) {
  return device == expected;
}

bool ReadDeviceVersion(protocol::IspContext &context) {
  const protocol::CommandResult result =
      context.engine.GetFirmwareVersion01Long(context.deviceVersion, context.deviceCodeOption);
  return protocol::IspContext::CheckCommandResult(result) ||
         Fail(context, KVN_ISP_ERR_VERSION_READ);
}

// The variant byte of the series is version byte 2; every Tolv chip has
// variant 0 only.
constexpr std::size_t kTolvVariantByte = 2;

bool SelectTolvLayout(int32_t record, protocol::IspContext &context) {
  if (!SelectLayoutByVersionByte(record, context.deviceVersion, kTolvVariantByte))
    return Fail(context, KVN_ISP_ERR_VARIANT);
  return true;
}

}  // namespace

bool ConnectTolv(const JobParameters &job, protocol::IspContext &context) {
  const TolvChipRules *rules = FindTolvChipRules(job.chipIndex);
  if (rules == nullptr) return Fail(context, KVN_ISP_ERR_VARIANT);

  if (!context.engine.EnterBootMode(job.chipIndex, SettingView(job.checkDeviceCmd)))
    return Fail(context, KVN_ISP_ERR_NO_DEVICE);
  if (!ReadDeviceVersion(context)) return false;
  if (!VersionBelongsToChip(context.deviceVersion,
                            Working().Record(job.chipIndex).record.expectedVersion))
    return Fail(context, KVN_ISP_ERR_VERSION_MISMATCH);

  if (!RefuseCs3Device(*rules, context)) return false;
  if (!GuardSecurityLevel(job, *rules, context)) return false;
  if (!WriteCodeOptionOnConnect(job, *rules, context)) return false;
  if (!SelectTolvLayout(job.chipIndex, context)) return false;

  // ProgramTolv ends with the return to user mode; nothing is sent after it.
  return ProgramTolv(job, context);
}

}  // namespace kvn::procedures
