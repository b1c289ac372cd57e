// The pieces of an exchange that both command sets share: a short request
// with its header, and the judgement of an answer by its kind.
#pragma once

#include <cstdint>

#include "protocol/command_forms.h"
#include "protocol/command_frame.h"
#include "protocol/isp_command.h"

namespace kvn::protocol {

// A cleared short frame with form's header.
ShortFrame ShortRequest(const CommandForm &form);

// Header echo first (bytes 0-3 of answer against header), then the status
// that the answer's kind calls for.
CommandResult JudgeAnswer(AnswerKind kind, const uint8_t *header, const uint8_t *answer);

// The checksum of a checksum answer: bytes 6-7, low byte first.
uint16_t ChecksumOf(const ShortFrame &answer);

}  // namespace kvn::protocol
