// Bytes and pauses of the 8-bit boot loader's frames, shared by its report
// handling (vrel_bootloader.cpp) and its commands (vrel_commands.cpp).
#pragma once

#include <chrono>
#include <cstdint>

namespace kvn::sim::vrel {

constexpr uint8_t kAck = 0xFA;     // status byte of an accepted command
constexpr uint8_t kBusy = 0xF0;    // status byte of an answer not ready yet
constexpr uint8_t kErased = 0xFF;  // an erased flash byte

// The least time the boot loader works on a command before its answer.
constexpr std::chrono::milliseconds kQuickWork{2};

// A 16-bit parameter, low byte first.
inline uint32_t Le16(const uint8_t *bytes) { return bytes[0] | (static_cast<uint32_t>(bytes[1]) << 8); }

}  // namespace kvn::sim::vrel
