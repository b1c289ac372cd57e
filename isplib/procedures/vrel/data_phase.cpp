/*
 * Sends the 8-bit image data and verifies it. SendVrelImage announces blockCount reports at the
 * data phase's start word. It then writes each report from image byte firstImageByte + block ×
 * reportBytes, as a short or long report depending on size, with scaled progress and delay.
 * VerifyVrelFlash asks the device for its checksum and compares it with the byte sum of the
 * image's first checksumBytes bytes.
 */
#include <cstdint>
#include <span>

#include "image/image_checksum.h"
#include "procedures/common/procedure_result.h"
#include "procedures/common/progress.h"
#include "procedures/vrel/phases.h"
#include "protocol/command_frame.h"
#include "protocol/delays.h"

namespace kvn::procedures::vrel {
namespace {

using protocol::IspContext;

bool WriteDataReport(protocol::ISP_Command &engine, const uint8_t *bytes, uint32_t count) {
  switch (count) {
    case protocol::kShortFrameBytes:
      return engine.WriteShortReport(std::span<const uint8_t, protocol::kShortFrameBytes>(bytes, count));
    case protocol::kLongFrameBytes:
      return engine.WriteLongReport(std::span<const uint8_t, protocol::kLongFrameBytes>(bytes, count));
    // Any other report size fails as a data write error before anything is sent for that block.
    default:
      return false;
  }
}

}  // namespace

bool SendVrelImage(VrelRun &run, const DataPhase &data) {
  IspContext &context = run.context;
  const uint32_t blocks = run.layout.blockCount;
  context.ReportProgress(0);
  if (!IspContext::CheckCommandResult(context.engine.EnableProgram05(data.startWordAddress, run.layout.blockCount)))
    return Fail(context, KVN_ISP_ERR_ENABLE_PROGRAM);
  // Exactly the announced number of reports, blank ones included.
  for (uint32_t block = 0; block < blocks; ++block) {
    const uint8_t *report = run.job.imageData + data.firstImageByte + block * data.reportBytes;
    if (!WriteDataReport(context.engine, report, data.reportBytes))
      return Fail(context, KVN_ISP_ERR_DATA_WRITE);
    context.ReportProgress(BlockProgress(block, blocks, data.progressTop));
    // The pause is blockDelays multiples of the job's delay, so 2 × 3 ms waits 6 ms after each
    // report.
    protocol::SpinDelay(data.blockDelays * run.job.blockDelayMs);
  }
  // Only a phase whose top is 100 reports the final 100; with a lower top, progress stays where
  // the last block left it.
  if (data.progressTop == 100) context.ReportProgress(100);
  return true;
}

bool VerifyVrelFlash(VrelRun &run) {
  IspContext &context = run.context;
  uint16_t deviceSum = 0;
  if (!IspContext::CheckCommandResult(context.engine.GetCheckSum06(deviceSum)))
    return Fail(context, KVN_ISP_ERR_CHECKSUM_COMMAND);
  const std::span<const uint8_t> checked(run.job.imageData, run.layout.checksumBytes);
  if (deviceSum != image::ByteSum(checked)) return Fail(context, KVN_ISP_ERR_VERIFY);
  return true;
}

}  // namespace kvn::procedures::vrel
