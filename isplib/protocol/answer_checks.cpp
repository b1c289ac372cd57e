/*
 * Builds short requests and judges answers for both command sets, header first, then the status
 * the answer's kind demands.
 */
#include "protocol/answer_checks.h"

namespace kvn::protocol {

ShortFrame ShortRequest(const CommandForm &form) {
  ShortFrame request{};
  CommandFrame(request).SetHeader(form.code, form.part);
  return request;
}

CommandResult JudgeAnswer(AnswerKind kind, const uint8_t *header, const uint8_t *answer) {
  // A wrong header wins over any status, so an answer to another command is told apart from a
  // refused one.
  if (FrameHeader(answer) != FrameHeader(header)) return CommandResult::HeaderMismatch;
  switch (kind) {
    case AnswerKind::Ack:
      return IsAck(answer) ? CommandResult::CommandOk : CommandResult::ResponseMismatch;
    case AnswerKind::Checksum:
      return answer[4] == kAckByte && answer[5] == kAckByte ? CommandResult::CommandOk
                                                            : CommandResult::ResponseMismatch;
    case AnswerKind::None:
    case AnswerKind::Data:
      break;
  }
  return CommandResult::CommandOk;
}

// Bytes 6-7 of 0x34, 0x12 give 0x1234.
uint16_t ChecksumOf(const ShortFrame &answer) { return static_cast<uint16_t>(answer[6] | answer[7] << 8); }

}  // namespace kvn::protocol
