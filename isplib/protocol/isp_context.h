// The programming context shared by the chip procedures: the engine, the
// values read from the device, and the job's progress and last error.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "protocol/isp_command.h"

namespace kvn::protocol {

struct IspContext {
  std::array<uint8_t, 4> deviceVersion{};
  std::array<uint8_t, 4> deviceCodeOption{};
  std::array<uint8_t, 4> imageVersion{};
  uint8_t codeOptionPending = 1;
  uint8_t *imageData = nullptr;  // the job's live image; procedures may write code option bytes
  ISP_Command engine;
  // Written by the job's worker, read by the host's getters at any time.
  std::atomic<int32_t> progress{0};
  uint8_t resetAfterProgram = 1;
  std::atomic<int32_t> lastError{0};

  // True only for CommandOk. Shows nothing and stores no code.
  static bool CheckCommandResult(CommandResult result) { return result == CommandResult::CommandOk; }

  // Publishes the running step's percentage, clamped to 0-100.
  void ReportProgress(int32_t percent);

  // Stores an error code for the host (release order).
  void SetLastError(int32_t code) { lastError.store(code, std::memory_order_release); }
};

}  // namespace kvn::protocol
