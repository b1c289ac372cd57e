/*
 * Sends a Tolv image to the device and verifies it. SendTolvImage announces the block count with
 * Enable Program and waits the chip's settle time. It then writes the image's 64-byte blocks in
 * order, reporting progress and pausing after each one. VerifyTolvFlash compares the device's
 * reported checksum with the word sum of the image's first flashBytes bytes.
 */
#include <cstdint>
#include <span>

#include "image/image_buffer.h"
#include "image/image_checksum.h"
#include "procedures/common/procedure_result.h"
#include "procedures/common/progress.h"
#include "procedures/tolv/phases.h"
#include "protocol/command_frame.h"
#include "protocol/delays.h"

namespace kvn::procedures {
using protocol::IspContext;
using protocol::kLongFrameBytes;

bool SendTolvImage(const JobParameters &job, const TolvChipRules &rules,
                   const catalogue::ChipLayout &layout, IspContext &context) {
  context.ReportProgress(0);
  if (!IspContext::CheckCommandResult(context.engine.EnableProgram05Long(layout.blockCount)))
    return Fail(context, KVN_ISP_ERR_ENABLE_PROGRAM);
  if (rules.programSettleMs > 0) protocol::SpinDelay(rules.programSettleMs);

  // Every block goes out, blank ones included: the device takes exactly the
  // number announced above.
  for (uint32_t block = 0; block < layout.blockCount; ++block) {
    // Block n starts at byte n×64 of the image, so block 3 spans bytes 192-255; ProgramTolv has
    // already checked that blockCount×64 fits in the image buffer.
    const std::span<const uint8_t, kLongFrameBytes> data(job.imageData + block * kLongFrameBytes,
                                                         kLongFrameBytes);
    if (!context.engine.WriteLongReport(data)) return Fail(context, KVN_ISP_ERR_DATA_WRITE);
    context.ReportProgress(BlockProgress(block, layout.blockCount));
    protocol::SpinDelay(job.blockDelayMs);
  }
  context.ReportProgress(100);
  return true;
}

bool VerifyTolvFlash(const JobParameters &job, const catalogue::ChipLayout &layout,
                     IspContext &context) {
  uint16_t deviceSum = 0;
  if (!ReadDeviceChecksum(context, deviceSum) ||
      deviceSum != image::WordSum(std::span<const uint8_t>(job.imageData, layout.flashBytes)))
    return Fail(context, KVN_ISP_ERR_VERIFY);
  return true;
}

}  // namespace kvn::procedures
