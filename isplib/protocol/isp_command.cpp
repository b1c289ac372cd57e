// The engine itself: one exchange for every command form, the fetch of a
// polled answer, the multi-part code option commands, raw data reports and
// the boot-entry report. The commands of each set are in
// direct_commands.cpp and polled_commands.cpp.
#include "protocol/isp_command.h"

#include <algorithm>

#include "protocol/answer_checks.h"
#include "protocol/boot_entry_frame.h"
#include "protocol/command_forms.h"

namespace kvn::protocol {

// Every command runs through here: optional pauses, the write, an early success for write-only
// forms, the answer pause, the read or fetch, then the judgement.
CommandResult ISP_Command::Exchange(const CommandForm &form, const uint8_t *request, uint8_t *answer,
                                    std::size_t length) {
  // Each pause is a CommandDelay, so two of them hold the write back at least 4 *
  // kPauseBeforeWriteMs.
  for (uint8_t i = 0; i < form.pausesBeforeWrite; ++i) CommandDelay(forms::kPauseBeforeWriteMs);
  if (!transport_->WriteReport(request, static_cast<int32_t>(length))) return CommandResult::WriteFailed;
  // Write-only forms succeed as soon as the write does; answer is never touched, which is why
  // callers may pass null.
  if (form.answer == AnswerKind::None) return CommandResult::CommandOk;
  if (form.answerDelayMs != 0) CommandDelay(form.answerDelayMs);
  const CommandResult obtained = ObtainAnswer(form, answer, length);
  if (obtained != CommandResult::CommandOk) return obtained;
  // Only an answer that was read or fetched successfully is judged; otherwise its failure result
  // is returned as is.
  return JudgeAnswer(form.answer, request, answer);
}

CommandResult ISP_Command::ObtainAnswer(const CommandForm &form, uint8_t *answer, std::size_t length) {
  if (form.style == AnswerStyle::Polled) {
    // Polled commands are short; their answer is the fetched one.
    if (length != kShortFrameBytes) return CommandResult::ReadFailed;
    // The fetch result is passed on, and the fetched bytes are copied into answer even when the
    // fetch failed.
    ShortFrame fetched{};
    const CommandResult result = EnableCheckData2A(fetched);
    std::copy(fetched.begin(), fetched.end(), answer);
    return result;
  }
  // Direct answers are simply the next report read, with no busy polling.
  return transport_->ReadReport(answer, static_cast<int32_t>(length)) ? CommandResult::CommandOk
                                                                        : CommandResult::ReadFailed;
}

// The returned frame views outgoingLong_, so writes through it change the engine's frame and
// persist past the call.
CommandFrame ISP_Command::BeginLong(const CommandForm &form) {
  CommandFrame frame(outgoingLong_);
  frame.SetHeader(form.code, form.part);
  return frame;
}

CommandResult ISP_Command::ExchangeLong(const CommandForm &form) {
  return Exchange(form, outgoingLong_.data(), incomingLong_.data(), kLongFrameBytes);
}

CommandResult ISP_Command::WriteCodeOptionParts(std::span<const CommandForm> parts, const uint8_t *codeOption) {
  for (std::size_t part = 0; part < parts.size(); ++part) {
    ShortFrame request = ShortRequest(parts[part]);
    // Part k copies codeOption bytes 4k to 4k+3; parts after a failing one are never sent, while
    // earlier parts have already gone out.
    CommandFrame(request).PutBytes(4, codeOption + 4 * part, 4);
    ShortFrame answer{};
    const CommandResult result = Exchange(parts[part], request.data(), answer.data(), kShortFrameBytes);
    if (result != CommandResult::CommandOk) return result;
  }
  return CommandResult::CommandOk;
}

CommandResult ISP_Command::ReadCodeOptionParts(std::span<const CommandForm> parts, uint8_t *dest) {
  for (std::size_t part = 0; part < parts.size(); ++part) {
    const ShortFrame request = ShortRequest(parts[part]);
    ShortFrame answer{};
    const CommandResult result = Exchange(parts[part], request.data(), answer.data(), kShortFrameBytes);
    if (result != CommandResult::CommandOk) return result;
    // Copied only after its part succeeds, so a failure leaves the later slots of dest as they
    // were.
    std::copy_n(answer.begin() + 4, 4, dest + 4 * part);
  }
  return CommandResult::CommandOk;
}

// --- 0x2A ---------------------------------------------------------------------

CommandResult ISP_Command::EnableCheckData2A(std::array<uint8_t, 8> &answer) {
  const CommandForm &form = forms::kCheckData2A;
  const ShortFrame request = ShortRequest(form);
  const auto length = static_cast<int32_t>(kShortFrameBytes);
  if (!transport_->WriteReport(request.data(), length)) return CommandResult::WriteFailed;
  // Reset on each fetch, so BusyCount reports the busy answers of the latest fetch only.
  busyCount_ = 0;
  CommandDelay(form.answerDelayMs);
  if (!transport_->ReadReport(answer.data(), length)) return CommandResult::ReadFailed;
  while (IsBusy(answer.data())) {
    ++busyCount_;
    // Example: the first read plus 49 re-reads makes 50 answers; if the 50th is busy too,
    // busyCount_ reaches 50 and the loop stops without another read.
    if (busyCount_ >= kMaxBusyAnswers) break;
    CommandDelay(form.answerDelayMs);
    if (!transport_->ReadReport(answer.data(), length)) return CommandResult::ReadFailed;
  }
  // A loop ended by the limit still returns CommandOk, leaving the last busy answer for the caller
  // to judge.
  return CommandResult::CommandOk;
}

// --- Raw reports and boot entry --------------------------------------------------

bool ISP_Command::WriteShortReport(std::span<const uint8_t, 8> data) {
  return transport_->WriteReport(data.data(), static_cast<int32_t>(data.size()));
}

bool ISP_Command::ReadShortReport(std::array<uint8_t, 8> &dest) {
  return transport_->ReadReport(dest.data(), static_cast<int32_t>(dest.size()));
}

bool ISP_Command::WriteLongReport(std::span<const uint8_t, 64> data) {
  return transport_->WriteReport(data.data(), static_cast<int32_t>(data.size()));
}

bool ISP_Command::EnterBootMode(int32_t chipNumber, std::string_view checkDeviceCmd) {
  const BootEntryFrame frame = ChooseBootEntryFrame(chipNumber, checkDeviceCmd);
  if (!transport_->WriteReport(frame.data(), static_cast<int32_t>(frame.size()))) return false;
  // The pause after the boot-entry report lasts at least 2 * kBootEntryDelayMs and adds no result
  // of its own.
  CommandDelay(forms::kBootEntryDelayMs);
  return true;
}

}  // namespace kvn::protocol
