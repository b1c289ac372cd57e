#include <algorithm>
#include <array>
#include <span>

#include "procedures/common/procedure_result.h"
#include "procedures/vrel/phases.h"

namespace kvn::procedures::vrel {
namespace {

using protocol::IspContext;

constexpr std::size_t kCodeOptionBytes = 8;
constexpr std::size_t kSecurityByte = 6;

// The security bits of code option byte 6 all set: the chip is not protected.
bool Unprotected(const std::array<uint8_t, kCodeOptionBytes> &device, const catalogue::ChipLayout &layout) {
  return (device[kSecurityByte] & (layout.securityMask & 0xFFu)) == layout.securityMask;
}

bool ReadCodeOption(VrelRun &run, std::array<uint8_t, kCodeOptionBytes> &codeOption) {
  return run.Sends(run.commands.readCodeOption, codeOption) || Fail(run.context, KVN_ISP_ERR_CODE_OPTION);
}

// How the code option after programming is brought into line.
struct CodeOptionRule {
  bool keepsDeviceBytes;  // the device's first two bytes replace the image's
  bool warns;             // 24 for a protected chip, 23 for a read-back that differs
};

bool BringCodeOptionIntoLine(VrelRun &run, const CodeOptionRule &rule) {
  IspContext &context = run.context;
  std::array<uint8_t, kCodeOptionBytes> device{};
  if (!ReadCodeOption(run, device)) return false;
  if (!Unprotected(device, run.layout)) {
    if (rule.warns) context.SetLastError(KVN_ISP_WARN_CHIP_PROTECTED);
    return true;
  }
  uint8_t *option = run.job.imageData + 2ull * run.layout.codeOptionWordAddress;
  if (rule.keepsDeviceBytes) {
    // The image buffer takes them too, and keeps them after the job.
    option[0] = device[0];
    option[1] = device[1];
  }
  const std::span<const uint8_t, kCodeOptionBytes> written(option, kCodeOptionBytes);
  if (!run.Sends(run.commands.writeCodeOption, written)) return Fail(context, KVN_ISP_ERR_CODE_OPTION);
  std::array<uint8_t, kCodeOptionBytes> readBack{};
  if (!ReadCodeOption(run, readBack)) return false;
  if (rule.warns && !std::equal(readBack.begin(), readBack.end(), written.begin()))
    context.SetLastError(KVN_ISP_WARN_CODE_OPTION_DIFFERS);
  return true;
}

}  // namespace

bool UpdateCodeOption(VrelRun &run) { return BringCodeOptionIntoLine(run, {true, true}); }

bool WriteImageCodeOption(VrelRun &run) { return BringCodeOptionIntoLine(run, {false, false}); }

}  // namespace kvn::procedures::vrel
