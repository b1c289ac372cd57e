// The emulated 8-bit microcontroller (Vrel series, Zenk-01): its user
// firmware, which jumps into the boot loader when it receives the
// boot-entry frame, and the boot loader, which speaks the short ISP
// commands over feature reports and owns an emulated flash and code option.
// Chip data (sizes, report length, command set, the boot loader's own
// bytes, the code option's kind, timings) come from sim/vrel_chips.h.
//
// Only bytes in and bytes out: everything the boot loader answers it
// computes from its own flash and code option; it never sees the host's
// image.
//
// Frames: a command is the first 8 bytes of a set-feature report, bytes
// 0-3 its header (code, 0xAA, 0x55, part number), bytes 4-7 its
// parameters, 16-bit values low byte first; on chips with 64-byte reports
// the rest of the report is zero padding, except for the long forms of
// 0x03 and 0x09 below. An answer repeats the header and carries a status or
// data in bytes 4-7; the rest of the report is zero.
//
// User firmware: takes only the boot-entry frame (its first 8 bytes equal
// to the configured entry frame) and then runs the boot loader; every
// get-feature reads zeros.
//
// Boot loader with the direct command set, per set-feature report:
//   data phase   the next announced data report, as long as the chip's
//                reports (8 or 64 bytes): programmed at the next address
//                (flash can only clear bits, as on real flash; the boot
//                loader's own first bytes are never written). A data report
//                that arrives while the previous one is still being
//                programmed (writeUs of the chip) stalls (EPIPE) and is not
//                taken.
//   01 AA 55 00  version: answer bytes 4-7 = the version bytes; byte 3 is
//                the variant, which also picks the program area's size
//   02 AA 55 00  password (4 packed-decimal bytes in 4-7): answer
//                FA FA FA FA when they match, else 00 00 00 00; until a
//                password matched, every command below is refused: not
//                acknowledged (status 00 00 00 00), reads answer zeros,
//                nothing is erased or written
//   03 AA 55 00  encryption: answer FA FA FA FA. On a chip whose code
//                option is a Block: the long form, writing the 32-byte
//                block from bytes 4-35 (bit 0 of its last byte, newly set,
//                reads set only optionBitDelayMs later)
//   04 AA 55 00  erase, start word address in 4-5, count in 6:
//                start 0 erases the whole program area (the count is not
//                looked at) in eraseMs of the chip; any other start erases
//                count pages of 256 words from the page that holds it, in
//                50 ms. The answer, read later as the erase status, is
//                FA FA FA FA once the erase is done
//   05 AA 55 00  enable program, start word address in 4-5, number of data
//                reports in 6-7: answer FA FA FA FA and the data phase
//                starts, or 00 00 00 00 when the reports would not fit the
//                flash. Chips that program without an erase step
//                (programErases) erase the announced words first
//   06 AA 55 00  checksum: FA FA, then the byte sum of the program area in
//                6-7 (low byte first); erased, that is the chip's blank
//                checksum
//   06 AA 55 01  checksum from word address (4-5) to the end of its
//                256-word page: FA FA, sum in 6-7 (an erased page from its
//                start: 0xFE00)
//   07 AA 55 00  back to the user firmware (no answer)
//   08 AA 55 0k  code option write (Register chips), part k = 0, 1: bytes
//                4-7 are option bytes 4k..4k+3; part 1 stores all 8.
//                Answer FA FA FA FA
//   09 AA 55 0k  code option read, part k: answer bytes 4-7 = option bytes
//                4k..4k+3 (Register: parts 0-1; PageTail: parts 0-3 of the
//                option page's last 16 bytes). Block chips: one long answer
//                with the 32 bytes in 4-35
//
// A get-feature reads the answer of the last command. The boot loader needs
// a moment for each: 2 ms for 01, 02, 03 and 05, 100 ms for 06, 30 ms for
// the last part of 08, the erase time for 04, none for 09, the first part of
// 08 and the block write; a command that comes in while an erase runs is
// taken up when it ends. Read earlier, the answer is the header with
// F0 F0 F0 F0 (still busy).
//
// Boot loader with the polled command set (Vrel-09): the same commands with
// codes 0x21-0x29 (0x25's start word address is the first data word, 4),
// answered only through 0x2A:
//   20 AA 55 00  enter ISP mode: answer FA FA FA FA. Until then the boot
//                loader answers nothing
//   2A AA 55 00  fetch: the reads that follow return the answer of the last
//                command, the header with F0 F0 F0 F0 while busy: for the
//                first busyAnswers reads (see VrelConfig, and busy:STEP:N
//                in sim/vrel_faults.h) and as long as the work takes.
//                Without a fetch a read returns zeros
//   data phase   starts once the answer of 0x25 has been read; after each
//                data report, reads return 25 AA 55 00 and FA FA FA FA once
//                it is programmed (F0 F0 F0 F0 before, or for ever with the
//                fault no-ack)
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
  // The code option at power-on, VrelOptionBytes of the chip's kind long;
  // the chip's own when unset.
  std::optional<std::vector<uint8_t>> codeOption;
  std::array<uint8_t, 8> entryFrame{};  // the report that starts the boot loader
  std::optional<uint32_t> eraseMs;      // the chip's own when unset
  uint32_t busyAnswers = 0;             // polled: busy reads after each fetch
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
  std::vector<uint8_t> CodeOption() const;  // as a code option read returns it now
  uint16_t ProgramChecksum() const;         // what the checksum command answers now
  std::vector<VrelJournalEntry> Journal() const;

  const VrelChip &Chip() const { return *config_.chip; }
  const std::array<uint8_t, 4> &Version() const { return version_; }
  uint32_t ProgramBytes() const { return programBytes_; }

  // The low 16 bits of the sum of bytes.
  static uint16_t ByteSum(const uint8_t *bytes, std::size_t count);

 private:
  static constexpr std::size_t kFrameBytes = 64;  // longest report the boot loader takes

  enum class AnswerKind : uint8_t { None, Status, Sum, Data };
  struct Answer {
    AnswerKind kind = AnswerKind::None;
    VrelStep step = VrelStep::Other;
    uint32_t occurrence = 0;
    std::array<uint8_t, kFrameBytes> bytes{};
    Clock::time_point readyAt;
    uint32_t sumFirst = 0;  // a checksum answer sums the flash bytes [sumFirst, sumEnd)
    uint32_t sumEnd = 0;
  };
  struct PendingErase {
    uint32_t first;
    uint32_t end;
    Clock::time_point doneAt;
  };

  // Reports (vrel_bootloader.cpp).
  VrelStep Classify(const uint8_t *frame) const;
  bool IsEntryFrame(const uint8_t *frame) const;
  void Record(VrelStep step, bool read, bool failed, bool busy = false);
  void Settle(Clock::time_point now);
  void FinishErase();
  Clock::time_point StartOfWork(Clock::time_point now) const;
  int TakeDataReport(const uint8_t *data, std::size_t length, Clock::time_point now);
  void TakeCommand(VrelStep step, const uint8_t *frame, Clock::time_point now);
  int AnswerDataAck(uint8_t *answer, std::size_t length, Clock::time_point now);
  void FillAnswer(uint8_t *answer, std::size_t length, bool busy) const;
  bool Polled() const { return config_.chip->commands == VrelCommandSet::Polled; }

  // What the commands do (vrel_commands.cpp).
  void AnswerWith(AnswerKind kind, const uint8_t *frame, Clock::time_point readyAt);
  void Status(const uint8_t *frame, bool accepted, Clock::time_point readyAt);
  void TakeErase(VrelStep step, const uint8_t *frame, Clock::time_point now);
  void TakeProgram(const uint8_t *frame, Clock::time_point now);
  void TakeChecksum(VrelStep step, const uint8_t *frame, Clock::time_point now);
  void TakeOptionWrite(const uint8_t *frame, Clock::time_point now);
  void TakeOptionRead(const uint8_t *frame, Clock::time_point now);
  void StoreOption(const std::vector<uint8_t> &bytes);
  std::vector<uint8_t> OptionAt(Clock::time_point now) const;
  uint32_t OptionTailStart() const;
  uint16_t SumFrom(uint32_t first, uint32_t end) const;

  VrelConfig config_;
  std::array<uint8_t, 4> version_{};
  uint32_t programBytes_ = 0;
  uint32_t eraseMs_ = 0;

  mutable std::mutex mutex_;
  bool inBootLoader_ = false;
  bool gone_ = false;
  bool unlocked_ = false;  // a password matched since the boot loader started
  bool ispMode_ = false;   // polled: 0x20 came since the boot loader started
  std::vector<uint8_t> flash_;
  std::array<uint8_t, 32> option_{};  // Register and Block chips; PageTail lives in flash_
  std::optional<Clock::time_point> optionBitAt_;       // Block: bit 0 of byte 31 sets then
  std::optional<std::array<uint8_t, 4>> optionPart0_;  // first half of a code option write
  std::optional<PendingErase> erase_;
  Clock::time_point busyUntil_;        // an erase or a data report is being carried out
  Answer answer_;
  bool fetched_ = false;               // polled: 0x2A came since the last command
  uint32_t busyLeft_ = 0;              // polled: busy reads still to give after the fetch
  bool dataAckPending_ = false;        // polled: the last report was data; reads are its acknowledgement
  int64_t ackReadsLeft_ = 0;           // polled: reads that still see it unacknowledged
  bool ackNever_ = false;              // polled: it will never be acknowledged
  bool programmedSinceErase_ = true;   // the power-on flash holds older firmware
  uint32_t dataExpected_ = 0;          // data reports still to come in this phase
  bool dataOpen_ = false;              // they may come (polled: once the enable program's answer was read)
  uint32_t dataAddress_ = 0;           // flash byte the next data report starts at
  uint64_t dataTaken_ = 0;             // data reports taken since power-on
  std::array<uint32_t, kVrelStepCount> arrivals_{};
  std::vector<VrelJournalEntry> journal_;
};

}  // namespace kvn::sim
