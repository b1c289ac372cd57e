// The command set with polled answers (0x20-0x2A): after each command's
// pause its answer is fetched with 0x2A and re-read while the device says
// it is busy. All frames are short.
#include <algorithm>

#include "protocol/answer_checks.h"
#include "protocol/command_forms.h"
#include "protocol/isp_command.h"

namespace kvn::protocol {
namespace {

// The request of a polled command with parameter bytes 4-7.
ShortFrame PolledRequest(const CommandForm &form, std::span<const uint8_t, 4> parameters) {
  // Bytes 4-7 are the last four of the 8-byte short frame, so the parameters fill its whole
  // payload.
  ShortFrame request = ShortRequest(form);
  CommandFrame(request).PutBytes(4, parameters.data(), parameters.size());
  return request;
}

}  // namespace

CommandResult ISP_Command::EnterIspMode20() {
  const CommandForm &form = forms::kEnterIspMode20;
  const ShortFrame request = ShortRequest(form);
  // Starting at HeaderMismatch makes the loop run at least once; it writes again only while the
  // fetched answer has a foreign header, up to kEnterIspModeWrites writes, and any other result
  // ends it.
  CommandResult result = CommandResult::HeaderMismatch;
  // A fetched answer that belongs to another command earns one resend.
  for (int write = 0; write < forms::kEnterIspModeWrites && result == CommandResult::HeaderMismatch; ++write) {
    // Each try gets a fresh cleared answer, so bytes from a rejected answer do not survive into
    // the next judgement.
    ShortFrame answer{};
    result = Exchange(form, request.data(), answer.data(), kShortFrameBytes);
  }
  return result;
}

CommandResult ISP_Command::GetFirmwareVersion21(std::array<uint8_t, 4> &version) {
  const CommandForm &form = forms::kGetFirmwareVersion21;
  const ShortFrame request = ShortRequest(form);
  ShortFrame answer{};
  const CommandResult result = Exchange(form, request.data(), answer.data(), kShortFrameBytes);
  // version is written only when the fetched answer passed its check.
  if (result == CommandResult::CommandOk) std::copy_n(answer.begin() + 4, 4, version.begin());
  return result;
}

CommandResult ISP_Command::CompareIspPassword22(std::span<const uint8_t, 4> password) {
  const CommandForm &form = forms::kCompareIspPassword22;
  const ShortFrame request = PolledRequest(form, password);
  ShortFrame answer{};
  return Exchange(form, request.data(), answer.data(), kShortFrameBytes);
}

CommandResult ISP_Command::SetEncryptionAlgorithm23() {
  const CommandForm &form = forms::kSetEncryptionAlgorithm23;
  const ShortFrame request = ShortRequest(form);
  ShortFrame answer{};
  return Exchange(form, request.data(), answer.data(), kShortFrameBytes);
}

CommandResult ISP_Command::EnableErase24(uint16_t start, uint8_t count) {
  const CommandForm &form = forms::kEnableErase24;
  ShortFrame request = ShortRequest(form);
  CommandFrame frame(request);
  frame.Put16(4, start);
  frame.Put8(6, count);
  // The null answer relies on this form expecting no answer; the erase outcome is fetched
  // afterwards by ReadEraseStatus24.
  return Exchange(form, request.data(), nullptr, kShortFrameBytes);
}

CommandResult ISP_Command::ReadEraseStatus24() {
  ShortFrame answer{};
  // No 0x24 is sent here: the 0x2A fetch collects the answer the earlier EnableErase24 left
  // pending.
  const CommandResult fetched = EnableCheckData2A(answer);
  // A failed fetch is returned unchanged, before any judgement.
  if (fetched != CommandResult::CommandOk) return fetched;
  // The expected erase header is passed where a request would go, so the answer is judged as an
  // acknowledgement against it.
  return JudgeAnswer(AnswerKind::Ack, forms::kEraseStatus24Header.data(), answer.data());
}

CommandResult ISP_Command::EnableProgram25(uint16_t frames) {
  const CommandForm &form = forms::kEnableProgram25;
  ShortFrame request = ShortRequest(form);
  CommandFrame frame(request);
  // Byte 5 is left zero between the fixed first data word in byte 4 and the frame count in bytes
  // 6-7.
  frame.Put8(4, forms::kProgram25FirstWord);
  frame.Put16(6, frames);
  ShortFrame answer{};
  return Exchange(form, request.data(), answer.data(), kShortFrameBytes);
}

CommandResult ISP_Command::GetCheckSum26(uint16_t &sum) {
  const CommandForm &form = forms::kGetCheckSum26;
  const ShortFrame request = ShortRequest(form);
  ShortFrame answer{};
  const CommandResult result = Exchange(form, request.data(), answer.data(), kShortFrameBytes);
  // sum is set only on CommandOk.
  if (result == CommandResult::CommandOk) sum = ChecksumOf(answer);
  return result;
}

CommandResult ISP_Command::ReturnUserMode27() {
  const CommandForm &form = forms::kReturnUserMode27;
  const ShortFrame request = ShortRequest(form);
  // Nothing is fetched for this form; the null answer buffer holds only while it expects no
  // answer.
  return Exchange(form, request.data(), nullptr, kShortFrameBytes);
}

CommandResult ISP_Command::SetCodeOption28(std::span<const uint8_t, 8> codeOption) {
  return WriteCodeOptionParts(forms::kSetCodeOption28, codeOption.data());
}

CommandResult ISP_Command::GetCodeOption29(std::array<uint8_t, 8> &codeOption) {
  // The whole table is used here, unlike GetCodeOption09, so it may hold at most two forms for the
  // 8-byte array.
  return ReadCodeOptionParts(forms::kGetCodeOption29, codeOption.data());
}

}  // namespace kvn::protocol
