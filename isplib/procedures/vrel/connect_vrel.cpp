// The connect procedure of the 8-bit groups (1-5, 7, 8, 10, 11): boot entry,
// the boot loader's version against the chip and the image, layout
// selection, then the program member that the device's variant calls for.
#include <algorithm>

#include "image/image_buffer.h"
#include "procedures/common/layout_selection.h"
#include "procedures/common/procedure_result.h"
#include "procedures/common/setting_text.h"
#include "procedures/common/working_catalogue.h"
#include "procedures/procedures.h"
#include "procedures/vrel/connect_members.h"
#include "procedures/vrel/program_vrel.h"

namespace kvn::procedures {
namespace {

using protocol::IspContext;
using vrel::VrelConnectMember;

bool ReadDeviceVersion(IspContext &context) {
  return IspContext::CheckCommandResult(context.engine.GetFirmwareVersion01(context.deviceVersion)) ||
         Fail(context, KVN_ISP_ERR_VERSION_READ);
}

// Bytes 0-1 name the chip; bytes 2-3 are the device's own (byte 3 its variant).
bool VersionBelongsToChip(const std::array<uint8_t, 4> &device, const std::array<uint8_t, 4> &expected) {
  return device[0] == expected[0] && device[1] == expected[1];
}

// The image's four version bytes, from where the selected layout says. An
// image without bytes at that address has no version to match (12).
bool ReadImageVersion(const JobParameters &job, const VrelConnectMember &member,
                      const catalogue::ChipLayout &layout, IspContext &context) {
  const uint64_t offset =
      member.versionAtByteAddress ? uint64_t{layout.versionWordAddress} : 2ull * layout.versionWordAddress;
  if (job.imageData == nullptr || offset + context.imageVersion.size() > kImageBytes)
    return Fail(context, KVN_ISP_ERR_IMAGE_VERSION);
  std::copy_n(job.imageData + offset, context.imageVersion.size(), context.imageVersion.begin());
  return true;
}

}  // namespace

bool ConnectVrel(const JobParameters &job, IspContext &context) {
  const VrelConnectMember *member = vrel::FindVrelConnectMember(job.chipIndex);
  if (member == nullptr) return Fail(context, KVN_ISP_ERR_VARIANT);
  context.deviceVersion = {};
  context.imageVersion = {};

  // A product that never received the boot-entry report was not touched.
  if (!context.engine.EnterBootMode(job.chipIndex, SettingView(job.checkDeviceCmd)))
    return Fail(context, KVN_ISP_ERR_NO_DEVICE);
  if (!ReadDeviceVersion(context)) return false;
  if (!VersionBelongsToChip(context.deviceVersion, Working().Record(job.chipIndex).record.expectedVersion))
    return Fail(context, KVN_ISP_ERR_VERSION_MISMATCH);
  // A variant past the chip's own layout rows ends here, before any layout
  // field is read.
  if (!SelectLayoutByVersionByte(job.chipIndex, context.deviceVersion, vrel::kVariantByte))
    return Fail(context, KVN_ISP_ERR_VARIANT);
  if (!ReadImageVersion(job, *member, Working().Layout(job.chipIndex), context)) return false;

  const vrel::VrelChoice choice = vrel::ChooseVrelProgram(*member, context.deviceVersion, context.imageVersion);
  if (!choice.program) return Fail(context, choice.error);
  return vrel::ProgramVrel(*choice.program, job, context);
}

}  // namespace kvn::procedures
