// The emulated 8-bit microcontroller (Vrel series, Zenk-01): its user
// firmware, which jumps into the boot loader when it receives the
// boot-entry frame, and the boot loader, which speaks the short ISP
// commands over feature reports and owns an emulated flash and code option.
// Chip data (sizes, the boot loader's own bytes, timings) come from
// sim/vrel_chips.h.
//
// Only bytes in and bytes out: everything the boot loader answers it
// computes from its own flash and code option; it never sees the host's
// image.
//
// Frames: a command is the first 8 bytes of a set-feature report, bytes
// 0-3 its header (code, 0xAA, 0x55, part number), bytes 4-7 its
// parameters, 16-bit values low byte first. An answer repeats the header
// and carries a status or data in bytes 4-7; the rest of the report is
// zero.
//
// User firmware: takes only the boot-entry frame (its first 8 bytes equal
// to the configured entry frame) and then runs the boot loader; every
// get-feature reads zeros.
//
// Boot loader, per set-feature report:
//   data phase   the next announced data report: programmed at the next
//                address (flash can only clear bits, as on real flash;
//                the boot loader's own first bytes are never written).
//                A data report that arrives while the previous one is still
//                being programmed (writeUs of the chip) stalls (EPIPE) and
//                is not taken.
//   01 AA 55 00  version: answer bytes 4-7 = the version bytes; byte 3 is
//                the variant, which also picks the program area's size
//   02 AA 55 00  password (4 packed-decimal bytes in 4-7): answer
//                FA FA FA FA when they match, else 00 00 00 00; until a
//                password matched, every command below is refused: not
//                acknowledged (status 00 00 00 00), reads answer zeros,
//                nothing is erased or written
//   03 AA 55 00  encryption: answer FA FA FA FA
//   04 AA 55 00  erase, start word address in 4-5, count in 6:
//                start 0 erases the whole program area (the count is not
//                looked at) in eraseMs of the chip; any other start erases
//                count pages of 256 words from the page that holds it, in
//                50 ms. The answer, read later as the erase status, is
//                FA FA FA FA once the erase is done
//   05 AA 55 00  enable program, start word address in 4-5, number of data
//                reports in 6-7 (8 bytes each): answer FA FA FA FA and the
//                data phase starts, or 00 00 00 00 when the reports would
//                not fit the flash
//   06 AA 55 00  checksum: FA FA, then the byte sum of the program area in
//                6-7 (low byte first); erased, that is the chip's blank
//                checksum
//   06 AA 55 01  checksum from word address (4-5) to the end of its
//                256-word page: FA FA, sum in 6-7
//   07 AA 55 00  back to the user firmware (no answer)
//   08 AA 55 0k  code option write, part k = 0, 1: bytes 4-7 are option
//                bytes 4k..4k+3; part 1 stores all 8. Answer FA FA FA FA
//   09 AA 55 0k  code option read, part k = 0, 1: answer bytes 4-7 =
//                option bytes 4k..4k+3
//
// A get-feature reads the answer of the last command. The boot loader needs
// a moment for each: 2 ms for 01, 02, 03 and 05, 100 ms for 06, 30 ms for
// the last part of 08, the erase time for 04, none for 09 and the first
// part of 08; a command that comes in while an erase runs is taken up when
// it ends. Read earlier, the answer is the header with F0 F0 F0 F0 (still
// busy).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "vrel_chips.h"
#include "vrel_faults.h"

namespace kvn::sim {

// The 8 digits of an ISP password packed two per byte, first digit in the
// high four bits; nothing when the text is not 8 decimal digits.
std::optional<std::array<uint8_t, 4>> PackIspPassword(std::string_view digits);

struct VrelConfig {
  const VrelChip *chip = &VrelChips()[0];
  bool startInBootLoader = false;
  uint8_t variant = 0;  // version byte 3 when version is unset
  // The version bytes 0-3; unset: the chip's id, 0, variant.
  std::optional<std::array<uint8_t, 4>> version;
  std::array<uint8_t, 4> password{};  // packed, see PackIspPassword
  std::optional<std::array<uint8_t, 8>> codeOption;  // the chip's own when unset
  std::array<uint8_t, 8> entryFrame{};  // the report that starts the boot loader
  std::optional<uint32_t> eraseMs;      // the chip's own when unset
  std::optional<uint8_t> fill;          // flash at power-on: older firmware when unset
  std::vector<uint8_t> initialFlash;    // flash at power-on as saved; overrides fill
  VrelFaults faults;
};

// One entry of the boot loader's journal: a report it saw, by step, and how
// it went. Runs of equal entries collapse into one with their count.
struct VrelJournalEntry {
  VrelStep step;
  bool read;    // a get-feature (the answer of step), else a set-feature
  bool failed;  // the transfer failed (a fault, a stall, or the device gone)
  bool busy;    // a read that got the still-busy answer
  uint32_t count;

  bool operator==(const VrelJournalEntry &) const = default;
};

class VrelBootloader {
 public:
  using Clock = std::chrono::steady_clock;

  explicit VrelBootloader(VrelConfig config);

  // A set-feature report with length data bytes; 0 or an errno.
  int OnSetFeature(const uint8_t *data, std::size_t length, Clock::time_point now = Clock::now());
  // Fills length answer bytes of a get-feature report; 0 or an errno.
  int OnGetFeature(uint8_t *answer, std::size_t length, Clock::time_point now = Clock::now());

  // Snapshots, safe from any thread.
  bool InBootLoader() const;
  bool Gone() const;
  std::vector<uint8_t> Flash() const;
  std::vector<uint8_t> CodeOption() const;
  uint16_t ProgramChecksum() const;  // what the checksum command answers now
  std::vector<VrelJournalEntry> Journal() const;

  const VrelChip &Chip() const { return *config_.chip; }
  const std::array<uint8_t, 4> &Version() const { return version_; }
  uint32_t ProgramBytes() const { return programBytes_; }

  // The low 16 bits of the sum of bytes.
  static uint16_t ByteSum(const uint8_t *bytes, std::size_t count);

 private:
  enum class AnswerKind : uint8_t { None, Status, Sum, Data };
  struct Answer {
    AnswerKind kind = AnswerKind::None;
    VrelStep step = VrelStep::Other;
    uint32_t occurrence = 0;
    std::array<uint8_t, 8> bytes{};
    Clock::time_point readyAt;
    uint32_t sumFirst = 0;  // a checksum answer sums the flash bytes [sumFirst, sumEnd)
    uint32_t sumEnd = 0;
  };
  struct PendingErase {
    uint32_t first;
    uint32_t end;
    Clock::time_point doneAt;
  };

  VrelStep Classify(const uint8_t *frame) const;
  bool IsEntryFrame(const uint8_t *frame) const;
  void Record(VrelStep step, bool read, bool failed, bool busy = false);
  void SettleErase(Clock::time_point now);
  Clock::time_point StartOfWork(Clock::time_point now) const;
  int TakeDataReport(const uint8_t *data, std::size_t length, Clock::time_point now);
  void TakeCommand(VrelStep step, const uint8_t *frame, Clock::time_point now);
  void AnswerWith(AnswerKind kind, const uint8_t *frame, Clock::time_point readyAt);
  void Status(const uint8_t *frame, bool accepted, Clock::time_point readyAt);
  void TakeErase(VrelStep step, const uint8_t *frame, Clock::time_point now);
  void TakeProgram(const uint8_t *frame, Clock::time_point now);
  void TakeChecksum(VrelStep step, const uint8_t *frame, Clock::time_point now);
  void TakeOptionWrite(const uint8_t *frame, Clock::time_point now);
  void TakeOptionRead(const uint8_t *frame, Clock::time_point now);
  void FillAnswer(uint8_t *answer, std::size_t length, bool busy) const;
  uint16_t SumFrom(uint32_t first, uint32_t end) const;

  VrelConfig config_;
  std::array<uint8_t, 4> version_{};
  uint32_t programBytes_ = 0;
  uint32_t eraseMs_ = 0;

  mutable std::mutex mutex_;
  bool inBootLoader_ = false;
  bool gone_ = false;
  bool unlocked_ = false;  // a password matched since the boot loader started
  std::vector<uint8_t> flash_;
  std::array<uint8_t, 8> option_{};
  std::optional<std::array<uint8_t, 4>> optionPart0_;  // first half of a code option write
  std::optional<PendingErase> erase_;
  Clock::time_point busyUntil_;        // an erase or a data report is being carried out
  Answer answer_;
  bool programmedSinceErase_ = true;   // the power-on flash holds older firmware
  uint32_t dataExpected_ = 0;          // data reports still to come in this phase
  uint32_t dataAddress_ = 0;           // flash byte the next data report starts at
  uint64_t dataTaken_ = 0;             // data reports taken since power-on
  std::array<uint32_t, kVrelStepCount> arrivals_{};
  std::vector<VrelJournalEntry> journal_;
};

}  // namespace kvn::sim
