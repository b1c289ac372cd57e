// The two command sets as data: for every command form its code, part,
// pauses, the kind of answer it expects and how that answer is fetched. The
// engine runs them all through one exchange.
#pragma once

#include <array>
#include <cstdint>

namespace kvn::protocol {

enum class AnswerKind : uint8_t {
  None,      // write-only: CommandOk as soon as the report is written
  Ack,       // header echo and AckValue in bytes 4-7
  Checksum,  // header echo, bytes 4-5 = FA FA, checksum in bytes 6-7
  Data,      // header echo; the data are handed back unchecked
};

enum class AnswerStyle : uint8_t {
  Direct,  // the answer is the next report read
  Polled,  // the answer is fetched with 0x2A, re-read while the device is busy
};

struct CommandForm {
  uint8_t code;
  uint8_t part;               // byte 3
  uint8_t pausesBeforeWrite;  // CommandDelay(10) calls before the report is written
  uint16_t answerDelayMs;     // CommandDelay before the answer is read (or fetched); 0 reads at once
  AnswerKind answer;
  AnswerStyle style = AnswerStyle::Direct;
};

namespace forms {

inline constexpr CommandForm kGetFirmwareVersion01{0x01, 0, 0, 5, AnswerKind::Data};
inline constexpr CommandForm kGetFirmwareVersion01Long{0x01, 0, 0, 10, AnswerKind::Data};
inline constexpr CommandForm kCompareIspPassword02{0x02, 0, 0, 5, AnswerKind::Ack};
inline constexpr CommandForm kCompareIspPassword02Long{0x02, 0, 2, 0, AnswerKind::None};
inline constexpr CommandForm kSetEncryptionAlgorithm03{0x03, 0, 0, 5, AnswerKind::Ack};
inline constexpr CommandForm kSetEncryptionAlgorithm03Long{0x03, 0, 2, 0, AnswerKind::None};
inline constexpr CommandForm kSetEncryptionAlgorithm03Block{0x03, 0, 2, 0, AnswerKind::None};
inline constexpr CommandForm kEnableErase04{0x04, 0, 0, 0, AnswerKind::None};
inline constexpr CommandForm kEnableErase04Long{0x04, 0, 1, 0, AnswerKind::None};
inline constexpr CommandForm kEnableProgram05{0x05, 0, 0, 5, AnswerKind::Ack};
inline constexpr CommandForm kEnableProgram05Long{0x05, 0, 0, 10, AnswerKind::Ack};
inline constexpr CommandForm kGetCheckSum06{0x06, 0, 0, 150, AnswerKind::Checksum};
inline constexpr CommandForm kGetCheckSumAt06{0x06, 1, 0, 150, AnswerKind::Checksum};
inline constexpr CommandForm kReturnUserMode07{0x07, 0, 0, 0, AnswerKind::None};
inline constexpr std::array<CommandForm, 2> kSetCodeOption08{{
    {0x08, 0, 0, 0, AnswerKind::Ack},
    {0x08, 1, 0, 50, AnswerKind::Ack},
}};
inline constexpr std::array<CommandForm, 4> kGetCodeOption09{{
    {0x09, 0, 0, 0, AnswerKind::Data},
    {0x09, 1, 0, 0, AnswerKind::Data},
    {0x09, 2, 0, 0, AnswerKind::Data},
    {0x09, 3, 0, 0, AnswerKind::Data},
}};
inline constexpr CommandForm kGetCodeOption09Long{0x09, 0, 0, 0, AnswerKind::Data};
// ReadEraseStatus04 reads an answer to this header without writing a request.
inline constexpr std::array<uint8_t, 4> kEraseStatusHeader{0x04, 0xAA, 0x55, 0x00};

// --- The polled set (0x20-0x2A), short frames only --------------------------
// After its pause each command fetches its answer with 0x2A; the answer must
// repeat the header of the command itself, never that of the fetch.
constexpr AnswerStyle kPolled = AnswerStyle::Polled;

// Only the header is checked; a header of another command earns one resend.
inline constexpr CommandForm kEnterIspMode20{0x20, 0, 0, 5, AnswerKind::Data, kPolled};
inline constexpr CommandForm kGetFirmwareVersion21{0x21, 0, 0, 5, AnswerKind::Data, kPolled};
inline constexpr CommandForm kCompareIspPassword22{0x22, 0, 0, 5, AnswerKind::Ack, kPolled};
inline constexpr CommandForm kSetEncryptionAlgorithm23{0x23, 0, 0, 5, AnswerKind::Ack, kPolled};
inline constexpr CommandForm kEnableErase24{0x24, 0, 0, 0, AnswerKind::None, kPolled};
inline constexpr CommandForm kEnableProgram25{0x25, 0, 0, 5, AnswerKind::Ack, kPolled};
inline constexpr CommandForm kGetCheckSum26{0x26, 0, 0, 80, AnswerKind::Checksum, kPolled};
inline constexpr CommandForm kReturnUserMode27{0x27, 0, 0, 0, AnswerKind::None, kPolled};
inline constexpr std::array<CommandForm, 2> kSetCodeOption28{{
    {0x28, 0, 0, 5, AnswerKind::Ack, kPolled},
    {0x28, 1, 0, 50, AnswerKind::Ack, kPolled},
}};
inline constexpr std::array<CommandForm, 2> kGetCodeOption29{{
    {0x29, 0, 0, 5, AnswerKind::Data, kPolled},
    {0x29, 1, 0, 5, AnswerKind::Data, kPolled},
}};
// The fetch itself: CommandDelay(10) before each read of the answer.
inline constexpr CommandForm kCheckData2A{0x2A, 0, 0, 10, AnswerKind::Data};

// ReadEraseStatus24 fetches the answer to this header without a request of its own.
inline constexpr std::array<uint8_t, 4> kEraseStatus24Header{0x24, 0xAA, 0x55, 0x00};
// Byte 4 of Enable Program (0x25): the polled boot loader's first data word.
inline constexpr uint8_t kProgram25FirstWord = 0x04;
// Enter ISP Mode is written at most this often.
inline constexpr int kEnterIspModeWrites = 2;

// Pause unit of the pauses before a write.
inline constexpr uint32_t kPauseBeforeWriteMs = 10;
// The pause after the boot-entry report.
inline constexpr uint32_t kBootEntryDelayMs = 10;

}  // namespace forms
}  // namespace kvn::protocol
