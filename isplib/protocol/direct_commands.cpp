// The command set with direct answers (0x01-0x09): each answer is the next
// report read after the command's pause.
#include <algorithm>

#include "protocol/answer_checks.h"
#include "protocol/command_forms.h"
#include "protocol/isp_command.h"

namespace kvn::protocol {

// --- 0x01 -------------------------------------------------------------------

CommandResult ISP_Command::GetFirmwareVersion01(std::array<uint8_t, 4> &version) {
  // The short request and answer are cleared local frames, so unused request bytes go out as zero
  // and the engine's long frames stay untouched.
  const CommandForm &form = forms::kGetFirmwareVersion01;
  ShortFrame request = ShortRequest(form);
  ShortFrame answer{};
  const CommandResult result = Exchange(form, request.data(), answer.data(), kShortFrameBytes);
  // version is written only on CommandOk; on any other result it keeps what the caller passed in.
  if (result == CommandResult::CommandOk) std::copy_n(answer.begin() + 4, 4, version.begin());
  return result;
}

CommandResult ISP_Command::GetFirmwareVersion01Long(std::array<uint8_t, 4> &first,
                                                    std::array<uint8_t, 4> &second) {
  const CommandForm &form = forms::kGetFirmwareVersion01Long;
  // Nothing past the header is set, so the rest of the frame goes out as the previous long command
  // left it.
  BeginLong(form);
  const CommandResult result = ExchangeLong(form);
  if (result == CommandResult::CommandOk) {
    // The answer lands in the engine's incoming long frame, which keeps it after return and shows
    // it through IncomingLongFrame.
    std::copy_n(incomingLong_.begin() + 8, 4, first.begin());
    std::copy_n(incomingLong_.begin() + 12, 4, second.begin());
  }
  return result;
}

// --- 0x02 -------------------------------------------------------------------

CommandResult ISP_Command::CompareIspPassword02(std::span<const uint8_t, 4> password) {
  const CommandForm &form = forms::kCompareIspPassword02;
  ShortFrame request = ShortRequest(form);
  // The four password bytes fill request bytes 4-7; the rest of the cleared frame stays zero.
  CommandFrame(request).PutBytes(4, password.data(), password.size());
  ShortFrame answer{};
  return Exchange(form, request.data(), answer.data(), kShortFrameBytes);
}

CommandResult ISP_Command::CompareIspPassword02Long() {
  const CommandForm &form = forms::kCompareIspPassword02Long;
  // Example: after SetEncryptionAlgorithm03Long placed its parameters in bytes 4-7, this command
  // resends the first two of them in bytes 4-5.
  CommandFrame frame = BeginLong(form);
  frame.Zero(6, 10);  // bytes 4-5 carry over from the previous long command
  return ExchangeLong(form);
}

// --- 0x03 -------------------------------------------------------------------

CommandResult ISP_Command::SetEncryptionAlgorithm03() {
  const CommandForm &form = forms::kSetEncryptionAlgorithm03;
  ShortFrame request = ShortRequest(form);
  ShortFrame answer{};
  return Exchange(form, request.data(), answer.data(), kShortFrameBytes);
}

CommandResult ISP_Command::SetEncryptionAlgorithm03Long(std::span<const uint8_t, 4> parameters) {
  const CommandForm &form = forms::kSetEncryptionAlgorithm03Long;
  CommandFrame frame = BeginLong(form);
  frame.PutBytes(4, parameters.data(), parameters.size());
  // Zero(8, 13) clears bytes 8-12 with the end excluded; bytes 13 onward still carry over from
  // earlier long commands.
  frame.Zero(8, 13);
  return ExchangeLong(form);
}

CommandResult ISP_Command::SetEncryptionAlgorithm03Block(std::span<const uint8_t, 32> parameters) {
  const CommandForm &form = forms::kSetEncryptionAlgorithm03Block;
  CommandFrame frame = BeginLong(form);
  // Only the header and bytes 4-35 are written; bytes 36-63 carry over.
  frame.PutBytes(4, parameters.data(), parameters.size());
  return ExchangeLong(form);
}

// --- 0x04 -------------------------------------------------------------------

CommandResult ISP_Command::EnableErase04(uint16_t start, uint8_t count) {
  const CommandForm &form = forms::kEnableErase04;
  ShortFrame request = ShortRequest(form);
  CommandFrame frame(request);
  frame.Put16(4, start);
  frame.Put8(6, count);
  // A null answer relies on this form expecting no answer, since Exchange returns right after the
  // write in that case and reads into answer otherwise.
  return Exchange(form, request.data(), nullptr, kShortFrameBytes);
}

CommandResult ISP_Command::EnableErase04Long(uint16_t start, uint16_t count) {
  const CommandForm &form = forms::kEnableErase04Long;
  CommandFrame frame = BeginLong(form);
  frame.Put16(4, start);
  // Bytes 6-7 between start and count are cleared so bytes left by an earlier long command do not
  // go out there.
  frame.Zero(6, 8);
  frame.Put16(8, count);
  return ExchangeLong(form);
}

CommandResult ISP_Command::ReadEraseStatus04() {
  ShortFrame answer{};
  // Nothing is written: the status is the next report the device sends after EnableErase04, so the
  // erase request has to come first.
  if (!transport_->ReadReport(answer.data(), static_cast<int32_t>(kShortFrameBytes))) {
    return CommandResult::ReadFailed;
  }
  // The erase status header is passed where a request would go, so the answer is judged as an
  // acknowledgement against it.
  return JudgeAnswer(AnswerKind::Ack, forms::kEraseStatusHeader.data(), answer.data());
}

// --- 0x05 -------------------------------------------------------------------

CommandResult ISP_Command::EnableProgram05(uint16_t start, uint16_t frames) {
  const CommandForm &form = forms::kEnableProgram05;
  ShortFrame request = ShortRequest(form);
  CommandFrame frame(request);
  frame.Put16(4, start);
  frame.Put16(6, frames);
  ShortFrame answer{};
  return Exchange(form, request.data(), answer.data(), kShortFrameBytes);
}

CommandResult ISP_Command::EnableProgram05Long(uint16_t frames) {
  const CommandForm &form = forms::kEnableProgram05Long;
  CommandFrame frame = BeginLong(form);
  // Bytes 4-7 are cleared and the frame count goes to bytes 8-9; bytes from 10 on carry over.
  frame.Zero(4, 8);
  frame.Put16(8, frames);
  return ExchangeLong(form);
}

// --- 0x06 -------------------------------------------------------------------

CommandResult ISP_Command::GetCheckSum06(uint16_t &sum) {
  const CommandForm &form = forms::kGetCheckSum06;
  ShortFrame request = ShortRequest(form);
  ShortFrame answer{};
  const CommandResult result = Exchange(form, request.data(), answer.data(), kShortFrameBytes);
  // sum changes only on CommandOk; on failure the caller's value stays.
  if (result == CommandResult::CommandOk) sum = ChecksumOf(answer);
  return result;
}

CommandResult ISP_Command::GetCheckSumAt06(uint16_t address, uint16_t &sum) {
  const CommandForm &form = forms::kGetCheckSumAt06;
  ShortFrame request = ShortRequest(form);
  CommandFrame(request).Put16(4, address);
  ShortFrame answer{};
  const CommandResult result = Exchange(form, request.data(), answer.data(), kShortFrameBytes);
  if (result == CommandResult::CommandOk) sum = ChecksumOf(answer);
  return result;
}

// --- 0x07 -------------------------------------------------------------------

CommandResult ISP_Command::ReturnUserMode07() {
  const CommandForm &form = forms::kReturnUserMode07;
  ShortFrame request = ShortRequest(form);
  // The null answer buffer is only sound while this form expects no answer.
  return Exchange(form, request.data(), nullptr, kShortFrameBytes);
}

// --- 0x08 / 0x09 --------------------------------------------------------------

CommandResult ISP_Command::SetCodeOption08(std::span<const uint8_t, 8> codeOption) {
  // Example: part 0 sends codeOption bytes 0-3 and part 1 bytes 4-7, each at request bytes 4-7.
  return WriteCodeOptionParts(forms::kSetCodeOption08, codeOption.data());
}

CommandResult ISP_Command::GetCodeOption09(std::array<uint8_t, 8> &codeOption) {
  // Only the first two forms of the table are used, giving 8 bytes; GetCodeOption09FourPart walks
  // the whole table.
  return ReadCodeOptionParts(std::span(forms::kGetCodeOption09).first(2), codeOption.data());
}

CommandResult ISP_Command::GetCodeOption09FourPart(std::array<uint8_t, 16> &codeOption) {
  // Each form fills 4 bytes of the 16-byte array, so the table may hold at most four forms.
  return ReadCodeOptionParts(forms::kGetCodeOption09, codeOption.data());
}

CommandResult ISP_Command::GetCodeOption09Long(std::array<uint8_t, 32> &codeOption) {
  const CommandForm &form = forms::kGetCodeOption09Long;
  // A local cleared long frame is used instead of BeginLong, so nothing carries over into this
  // request and the engine's long frames stay as they were.
  LongFrame request{};
  CommandFrame(request).SetHeader(form.code, form.part);
  LongFrame answer{};
  const CommandResult result = Exchange(form, request.data(), answer.data(), kLongFrameBytes);
  // Answer bytes 4-35 give the 32 code option bytes, copied only on CommandOk.
  if (result == CommandResult::CommandOk) std::copy_n(answer.begin() + 4, 32, codeOption.begin());
  return result;
}

}  // namespace kvn::protocol
