/*
 * Reconciles the 8-byte code option of an 8-bit chip with the image. The device's option is read
 * first, and a protected device is left unchanged with only a warning. Otherwise the image's
 * option block, found at byte 2×codeOptionWordAddress, takes the device's first two bytes. That
 * block is then written to the device and read back, and a difference only records a warning.
 */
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
  // With a securityMask of 0xC0, a byte 6 of 0xC3 counts as unprotected and 0x83 does not.
  return (device[kSecurityByte] & (layout.securityMask & 0xFFu)) == layout.securityMask;
}

bool ReadCodeOption(IspContext &context, std::array<uint8_t, kCodeOptionBytes> &codeOption) {
  return IspContext::CheckCommandResult(context.engine.GetCodeOption09(codeOption)) ||
         Fail(context, KVN_ISP_ERR_CODE_OPTION);
}

}  // namespace

bool UpdateCodeOption(VrelRun &run) {
  IspContext &context = run.context;
  std::array<uint8_t, kCodeOptionBytes> device{};
  if (!ReadCodeOption(context, device)) return false;
  if (!Unprotected(device, run.layout)) {
    context.SetLastError(KVN_ISP_WARN_CHIP_PROTECTED);
    return true;
  }
  // The device keeps its own first two bytes; the image buffer takes them too.
  uint8_t *option = run.job.imageData + 2ull * run.layout.codeOptionWordAddress;
  // Copied into the image buffer itself, so the block written and the block later compared against
  // the read-back both hold the device's bytes.
  option[0] = device[0];
  option[1] = device[1];
  const std::span<const uint8_t, kCodeOptionBytes> written(option, kCodeOptionBytes);
  if (!IspContext::CheckCommandResult(context.engine.SetCodeOption08(written)))
    return Fail(context, KVN_ISP_ERR_CODE_OPTION);
  std::array<uint8_t, kCodeOptionBytes> readBack{};
  if (!ReadCodeOption(context, readBack)) return false;
  if (!std::equal(readBack.begin(), readBack.end(), written.begin()))
    context.SetLastError(KVN_ISP_WARN_CODE_OPTION_DIFFERS);
  return true;
}

}  // namespace kvn::procedures::vrel
