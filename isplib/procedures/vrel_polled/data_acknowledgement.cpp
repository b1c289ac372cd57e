/*
 * Waits for the polled boot loader's answer to a data report, judging each short report read by
 * byte 4 alone and giving up after kAcknowledgementReads reads or the first failed read.
 */
#include "procedures/vrel_polled/data_acknowledgement.h"

#include <array>

#include "procedures/common/procedure_result.h"
#include "protocol/command_frame.h"

namespace kvn::procedures::vrel {
namespace {

constexpr int kAcknowledgementReads = 3;
constexpr std::size_t kAcknowledgementByte = 4;

}  // namespace

bool AwaitDataAcknowledgement(VrelRun &run) {
  for (int read = 0; read < kAcknowledgementReads; ++read) {
    std::array<uint8_t, protocol::kShortFrameBytes> answer{};
    if (!run.context.engine.ReadShortReport(answer)) break;
    if (answer[kAcknowledgementByte] == protocol::kAckByte) return true;
  }
  return Fail(run.context, KVN_ISP_ERR_DATA_NOT_ACKNOWLEDGED);
}

}  // namespace kvn::procedures::vrel
