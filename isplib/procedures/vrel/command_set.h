// The commands that the 8-bit skeletons send, by the job each does. The
// direct set (0x01-0x09) and the polled set (0x20-0x2A) fill the same
// table, so one skeleton serves the boot loaders of both.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "protocol/isp_command.h"

namespace kvn::procedures::vrel {

using protocol::CommandResult;
using protocol::ISP_Command;

struct VrelCommands {
  // Sent right after the boot-entry report; nullptr where the boot loader
  // listens at once.
  CommandResult (ISP_Command::*enterIspMode)();
  CommandResult (ISP_Command::*readVersion)(std::array<uint8_t, 4> &version);
  CommandResult (ISP_Command::*comparePassword)(std::span<const uint8_t, 4> password);
  CommandResult (ISP_Command::*setEncryption)();
  CommandResult (ISP_Command::*enableErase)(uint16_t start, uint8_t count);
  CommandResult (ISP_Command::*readEraseStatus)();
  CommandResult (ISP_Command::*readChecksum)(uint16_t &sum);
  // startWord: where the first data report goes (a boot loader with a fixed
  // start ignores it).
  CommandResult (*enableProgram)(ISP_Command &engine, uint16_t startWord, uint16_t frames);
  CommandResult (ISP_Command::*readCodeOption)(std::array<uint8_t, 8> &codeOption);
  CommandResult (ISP_Command::*writeCodeOption)(std::span<const uint8_t, 8> codeOption);
  CommandResult (ISP_Command::*returnUserMode)();
};

// 0x01-0x09, answered in the next report (groups 1-5, 7, 8, 10, 11).
extern const VrelCommands kDirectCommands;

}  // namespace kvn::procedures::vrel
