/*
 * Emulates a flash bootloader that speaks through feature reports: the host writes command frames
 * and reads answers. OnSetFeature classifies each frame, applies the fault plan by step and
 * per-step occurrence count, journals it, and either enters the loader, takes a data report into
 * flash, or has TakeCommand prepare answer_ with the time it becomes ready. OnGetFeature first
 * settles timed work, then returns a data acknowledgement, busy bytes, the prepared answer or
 * zeros. In polled mode commands only act after Isp, and answers are only given after a Fetch
 * frame. Every public entry takes mutex_, and report timing comes from the caller's now.
 */
#include "vrel_bootloader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "older_firmware.h"
#include "vrel_frames.h"

namespace kvn::sim {
namespace {

using std::chrono::microseconds;

using vrel::kAck;
using vrel::kBusy;
using vrel::kErased;
using vrel::kQuickWork;
using vrel::Le16;

// Only this many leading bytes are compared with the configured entry frame; a data
// acknowledgement is kShortAnswer bytes long: four header bytes, then four status bytes.
constexpr std::size_t kEntryBytes = 8;
constexpr std::size_t kShortAnswer = 8;

// The commands of each set, by code; 0x03, 0x04 and 0x06 are refined by
// the chip and their parameters.
struct CommandWord {
  uint8_t code;
  VrelStep step;
};
// The polled set repeats these codes with 0x20 added and adds Isp (0x20) and Fetch (0x2A);
// Polled() chooses which table Classify searches.
constexpr CommandWord kDirectCommands[] = {
    {0x01, VrelStep::Version}, {0x02, VrelStep::Password}, {0x03, VrelStep::Encryption},
    {0x04, VrelStep::Erase},   {0x05, VrelStep::Program},  {0x06, VrelStep::Verify},
    {0x07, VrelStep::Return},  {0x08, VrelStep::OptionWrite}, {0x09, VrelStep::OptionRead},
};
constexpr CommandWord kPolledCommands[] = {
    {0x20, VrelStep::Isp},    {0x21, VrelStep::Version}, {0x22, VrelStep::Password}, {0x23, VrelStep::Encryption},
    {0x24, VrelStep::Erase},  {0x25, VrelStep::Program}, {0x26, VrelStep::Verify},   {0x27, VrelStep::Return},
    {0x28, VrelStep::OptionWrite}, {0x29, VrelStep::OptionRead}, {0x2A, VrelStep::Fetch},
};

// Linear search; the first word with the code wins, and nullptr means the code is unknown in this
// set.
template <std::size_t N>
const CommandWord *FindCommand(const CommandWord (&table)[N], uint8_t code) {
  const auto *word = std::find_if(std::begin(table), std::end(table), [&](const CommandWord &c) { return c.code == code; });
  return word == std::end(table) ? nullptr : word;
}

}  // namespace

// Packs exactly eight decimal digits two per byte, high nibble first: "12345678" gives 12 34 56
// 78. Any other length or a non-digit gives nullopt.
std::optional<std::array<uint8_t, 4>> PackIspPassword(std::string_view digits) {
  if (digits.size() != 8) return std::nullopt;
  std::array<uint8_t, 4> packed{};
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (digits[i] < '0' || digits[i] > '9') return std::nullopt;
    const auto digit = static_cast<uint8_t>(digits[i] - '0');
    // An even index overwrites the byte with the digit in the high nibble, which also clears the
    // low one; the odd index that follows ORs its digit in low.
    packed[i / 2] = static_cast<uint8_t>(i % 2 == 0 ? digit << 4 : packed[i / 2] | digit);
  }
  return packed;
}

// Without a chip the first entry of VrelChips is used. The default version is the chip id's two
// bytes, 0 and the variant, and version_[3] then decides programBytes_.
VrelBootloader::VrelBootloader(VrelConfig config) : config_(std::move(config)) {
  if (config_.chip == nullptr) config_.chip = &VrelChips()[0];
  const VrelChip &chip = *config_.chip;
  version_ = config_.version.value_or(std::array<uint8_t, 4>{chip.id[0], chip.id[1], 0x00, config_.variant});
  programBytes_ = VrelProgramBytes(chip, version_[3]);
  eraseMs_ = config_.eraseMs.value_or(chip.eraseMs);
  inBootLoader_ = config_.startInBootLoader;
  // Given flash is copied over erased flash and cut to the chip's size, so a shorter image leaves
  // an erased tail; otherwise the fill byte, else older firmware.
  if (!config_.initialFlash.empty()) {
    flash_.assign(chip.flashBytes, kErased);
    std::copy_n(config_.initialFlash.begin(), std::min<std::size_t>(config_.initialFlash.size(), chip.flashBytes),
                flash_.begin());
  } else if (config_.fill) {
    flash_.assign(chip.flashBytes, *config_.fill);
  } else {
    flash_ = OlderFirmware(chip.flashBytes);
  }
  // The boot area is always rewritten from the chip's boot image, even over given flash.
  std::copy_n(chip.boot.begin(), chip.bootBytes, flash_.begin());
  const std::size_t optionBytes = VrelOptionBytes(chip.option);
  // A configured option of the wrong size is ignored. With given flash on a PageTail chip nothing
  // is stored here at all; otherwise the power-on option is stored.
  if (config_.codeOption && config_.codeOption->size() == optionBytes) {
    StoreOption(*config_.codeOption);
  } else if (config_.initialFlash.empty() || chip.option != VrelOptionKind::PageTail) {
    StoreOption({chip.optionAtPowerOn.begin(), chip.optionAtPowerOn.begin() + optionBytes});
  }
}

// The sum wraps at 16 bits: 300 bytes of 0xFF give 76500, stored as 0x2AD4.
uint16_t VrelBootloader::ByteSum(const uint8_t *bytes, std::size_t count) {
  uint32_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
  return static_cast<uint16_t>(sum);
}

bool VrelBootloader::IsEntryFrame(const uint8_t *frame) const {
  return std::memcmp(frame, config_.entryFrame.data(), kEntryBytes) == 0;
}

// The entry frame is checked first, even inside the loader. Other frames need AA 55 in bytes 1 and
// 2, and byte 0 is looked up in the current table. Example: a direct frame whose bytes 4-5 read
// 0x0200 with code 0x04 is a PageErase. A Verify code is a PageSum when byte 3 is 1, Blank or
// Verify when it is 0 (by whether anything was programmed since the erase), and Other for any
// other value.
VrelStep VrelBootloader::Classify(const uint8_t *frame) const {
  if (IsEntryFrame(frame)) return VrelStep::Entry;
  if (frame[1] != 0xAA || frame[2] != 0x55) return VrelStep::Other;
  const CommandWord *word = Polled() ? FindCommand(kPolledCommands, frame[0]) : FindCommand(kDirectCommands, frame[0]);
  if (word == nullptr) return VrelStep::Other;
  switch (word->step) {
    case VrelStep::Encryption:
      return config_.chip->option == VrelOptionKind::Block ? VrelStep::OptionWrite : VrelStep::Encryption;
    case VrelStep::Erase:
      return Le16(frame + 4) != 0 ? VrelStep::PageErase : VrelStep::Erase;
    case VrelStep::Verify:
      if (frame[3] == 1) return VrelStep::PageSum;
      if (frame[3] != 0) return VrelStep::Other;
      return programmedSinceErase_ ? VrelStep::Verify : VrelStep::Blank;
    default:
      return word->step;
  }
}

// The journal is run-length coded: three busy Erase reads and then a ready one leave two entries,
// counts 3 and 1.
void VrelBootloader::Record(VrelStep step, bool read, bool failed, bool busy) {
  if (!journal_.empty()) {
    VrelJournalEntry &last = journal_.back();
    if (last.step == step && last.read == read && last.failed == failed && last.busy == busy) {
      ++last.count;
      return;
    }
  }
  journal_.push_back({step, read, failed, busy, 1});
}

void VrelBootloader::FinishErase() {
  if (!erase_) return;
  std::fill(flash_.begin() + erase_->first, flash_.begin() + erase_->end, kErased);
  erase_.reset();
}

// Work that has finished by now takes effect.
void VrelBootloader::Settle(Clock::time_point now) {
  // Until now reaches doneAt the flash keeps its old bytes; the erase lands at the first report
  // whose time has passed it. Accessors never call Settle.
  if (erase_ && now >= erase_->doneAt) FinishErase();
  if (optionBitAt_ && now >= *optionBitAt_) {
    option_[31] |= 0x01;
    optionBitAt_.reset();
  }
}

VrelBootloader::Clock::time_point VrelBootloader::StartOfWork(Clock::time_point now) const {
  // New work starts no sooner than the end of the previous busy time.
  return std::max(now, busyUntil_);
}

int VrelBootloader::OnSetFeature(const uint8_t *data, std::size_t length, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (gone_) return ENODEV;
  Settle(now);
  // Any write drops an acknowledgement that has not yet been read.
  dataAckPending_ = false;

  // Work on a bounded copy: a longer report is cut, a shorter one reads as
  // zero-padded.
  std::array<uint8_t, kFrameBytes> frame{};
  const std::size_t taken = std::min(length, kFrameBytes);
  if (taken > 0) std::memcpy(frame.data(), data, taken);

  // While data is expected and open, every write is data, even one that looks like a command or
  // the entry frame.
  if (inBootLoader_ && dataExpected_ > 0 && dataOpen_) return TakeDataReport(frame.data(), taken, now);

  const VrelStep step = inBootLoader_ ? Classify(frame.data())
                                      : IsEntryFrame(frame.data()) ? VrelStep::Entry : VrelStep::Other;
  // Occurrences count per step since construction, including frames that fault, and the fault
  // lists match on step and occurrence: vanish at Erase 2 hits the second erase frame.
  const uint32_t occurrence = ++arrivals_[static_cast<std::size_t>(step)];
  // Vanishing is checked before a refused write; both are journaled as failed writes.
  if (config_.faults.vanish.Hits(step, occurrence)) {
    gone_ = true;
    Record(step, false, true);
    return ENODEV;
  }
  if (config_.faults.failWrite.Hits(step, occurrence)) {
    Record(step, false, true);
    return EPIPE;
  }
  Record(step, false, false);

  if (!inBootLoader_) {
    // Entering restarts the session: locked, out of ISP mode, with no answer, no option part and
    // no data expected. Any other frame outside the loader is journaled and otherwise ignored.
    if (step == VrelStep::Entry) {
      inBootLoader_ = true;
      unlocked_ = false;
      ispMode_ = false;
      answer_ = Answer{};
      optionPart0_.reset();
      dataExpected_ = 0;
    }
    return 0;
  }
  // Fetch keeps the prepared answer and only allows the next read to return it.
  if (step == VrelStep::Fetch) {
    fetched_ = true;
    return 0;
  }
  // A repeated entry frame or an unknown frame leaves the pending answer as it is; any other
  // command discards it and its fetch.
  if (step == VrelStep::Entry || step == VrelStep::Other) return 0;
  answer_ = Answer{};
  fetched_ = false;
  // Before Isp a polled command is journaled and counted but neither acts nor prepares an answer.
  if (Polled() && !ispMode_ && step != VrelStep::Isp) return 0;  // not listening yet
  answer_.step = step;
  answer_.occurrence = occurrence;
  const int64_t busy = config_.faults.busy[static_cast<std::size_t>(step)];
  // A negative busy count for the step falls back to busyAnswers; otherwise it is capped at
  // UINT32_MAX. With 3, three polled reads come back busy first.
  busyLeft_ = busy >= 0 ? static_cast<uint32_t>(std::min<int64_t>(busy, UINT32_MAX)) : config_.busyAnswers;
  TakeCommand(step, frame.data(), now);
  return 0;
}

int VrelBootloader::TakeDataReport(const uint8_t *data, std::size_t length, Clock::time_point now) {
  const VrelFaults &faults = config_.faults;
  const uint32_t occurrence = ++arrivals_[static_cast<std::size_t>(VrelStep::Data)];
  // vanishData counts accepted data reports: with 0 the first data report takes the device away.
  if ((faults.vanishData >= 0 && dataTaken_ >= static_cast<uint64_t>(faults.vanishData)) ||
      faults.vanish.Hits(VrelStep::Data, occurrence)) {
    gone_ = true;
    Record(VrelStep::Data, false, true);
    return ENODEV;
  }
  // A refused report, including one sent while the last write is still running, leaves the
  // address, dataTaken_ and dataExpected_ unchanged, so the same report can be sent again.
  const bool refused = (faults.acceptData >= 0 && dataTaken_ >= static_cast<uint64_t>(faults.acceptData)) ||
                       faults.failWrite.Hits(VrelStep::Data, occurrence) || now < busyUntil_;
  Record(VrelStep::Data, false, refused);
  if (refused) return EPIPE;

  // A lost report writes nothing but still advances the address and the counts, and its
  // acknowledgement never turns ready.
  const bool lost = Polled() && faults.noAck == static_cast<int64_t>(occurrence);
  const std::size_t bytes = std::min<std::size_t>(length, config_.chip->reportBytes);
  for (std::size_t i = 0; i < bytes && !lost; ++i) {
    const uint64_t address = static_cast<uint64_t>(dataAddress_) + i;
    if (address >= flash_.size()) break;
    // The boot area and the stuck address keep their bytes.
    if (address < config_.chip->bootBytes || static_cast<int64_t>(address) == faults.stuckAddress) continue;
    flash_[address] &= data[i];  // programming only clears bits
  }
  // The address advances by a full report even when fewer bytes arrived.
  dataAddress_ += config_.chip->reportBytes;
  --dataExpected_;
  ++dataTaken_;
  busyUntil_ = now + microseconds(config_.chip->writeUs);
  if (Polled()) {
    dataAckPending_ = true;
    ackReadsLeft_ = faults.ackLate;
    ackNever_ = lost;
  }
  return 0;
}

void VrelBootloader::TakeCommand(VrelStep step, const uint8_t *frame, Clock::time_point now) {
  // Quick answers are ready kQuickWork after the current busy time ends.
  const Clock::time_point quick = StartOfWork(now) + kQuickWork;
  switch (step) {
    case VrelStep::Isp:
      ispMode_ = true;
      Status(frame, true, quick);
      break;
    case VrelStep::Version:
      AnswerWith(AnswerKind::Data, frame, quick);
      std::copy(version_.begin(), version_.end(), answer_.bytes.begin() + 4);
      break;
    case VrelStep::Password:
      // Unlocked only when the frame holds the configured password from byte 4 on; a wrong
      // password also locks again.
      unlocked_ = std::equal(config_.password.begin(), config_.password.end(), frame + 4);
      Status(frame, unlocked_, quick);
      break;
    case VrelStep::Encryption:
      Status(frame, unlocked_, quick);
      break;
    case VrelStep::Erase:
    case VrelStep::PageErase:
      TakeErase(step, frame, now);
      break;
    case VrelStep::Program:
      TakeProgram(frame, now);
      break;
    case VrelStep::Blank:
    case VrelStep::Verify:
    case VrelStep::PageSum:
      TakeChecksum(step, frame, now);
      break;
    case VrelStep::OptionWrite:
      TakeOptionWrite(frame, now);
      break;
    case VrelStep::OptionRead:
      TakeOptionRead(frame, now);
      break;
    case VrelStep::Return:
      // Returning drops the answer and any expected data, so further reads give zeros.
      inBootLoader_ = false;
      answer_ = Answer{};
      dataExpected_ = 0;
      break;
    default:
      break;
  }
}

int VrelBootloader::OnGetFeature(uint8_t *answer, std::size_t length, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (gone_) return ENODEV;
  Settle(now);
  // A pending data acknowledgement comes before any command answer.
  if (inBootLoader_ && dataAckPending_) return AnswerDataAck(answer, length, now);
  // Nothing to give, or a polled answer not yet fetched, reads as zeros and is journaled as an
  // Other read.
  if (!inBootLoader_ || answer_.kind == AnswerKind::None || (Polled() && !fetched_)) {
    Record(VrelStep::Other, true, false);
    std::memset(answer, 0, length);
    return 0;
  }
  bool busy = now < answer_.readyAt;
  // In polled mode each read uses up one forced busy answer even after readyAt; direct mode
  // ignores busyLeft_.
  if (Polled() && busyLeft_ > 0) {
    --busyLeft_;
    busy = true;
  }
  // failRead only hits a ready answer, so busy reads never fail.
  const bool failed = !busy && config_.faults.failRead.Hits(answer_.step, answer_.occurrence);
  Record(answer_.step, true, failed, busy);
  if (failed) return EPIPE;
  FillAnswer(answer, length, busy);
  // Polled: the data reports follow once the host has the enable program's answer.
  if (!busy && answer_.step == VrelStep::Program) dataOpen_ = true;
  return 0;
}

int VrelBootloader::AnswerDataAck(uint8_t *answer, std::size_t length, Clock::time_point now) {
  // The acknowledgement stays busy while it is lost, late reads remain or the write is still
  // running; each read uses up one late read. It is dropped only by the next write, so repeated
  // reads see it again.
  bool busy = ackNever_ || ackReadsLeft_ > 0 || now < busyUntil_;
  if (ackReadsLeft_ > 0) --ackReadsLeft_;
  // The read fault matches the data occurrence count so far: failRead at Data 3 fails the reads
  // that follow the third data report.
  const bool failed = config_.faults.failRead.Hits(VrelStep::Data, arrivals_[static_cast<std::size_t>(VrelStep::Data)]);
  Record(VrelStep::Data, true, failed, busy);
  if (failed) return EPIPE;
  std::array<uint8_t, kShortAnswer> frame{};
  std::copy_n(answer_.bytes.begin(), 4, frame.begin());  // the header of the enable program
  std::fill_n(frame.begin() + 4, 4, busy ? kBusy : kAck);
  std::memset(answer, 0, length);
  std::memcpy(answer, frame.data(), std::min(length, frame.size()));
  return 0;
}

void VrelBootloader::FillAnswer(uint8_t *answer, std::size_t length, bool busy) const {
  // Busy answers keep the four header bytes and carry kBusy in bytes 4-7, zeros after.
  std::array<uint8_t, kFrameBytes> frame = answer_.bytes;
  const VrelFaults &faults = config_.faults;
  const VrelStep step = answer_.step;
  const uint32_t occurrence = answer_.occurrence;
  if (busy) {
    std::fill(frame.begin() + 4, frame.end(), 0);
    std::fill_n(frame.begin() + 4, 4, kBusy);
  } else {
    if (answer_.kind == AnswerKind::Sum) {
      // The sum is taken when the answer is read, over the flash as it is then; badSum adds 1, so
      // 0xFFFF wraps to 0. Bytes 4 and 5 carry kAck and bytes 6-7 the sum, low byte first.
      uint16_t sum = SumFrom(answer_.sumFirst, answer_.sumEnd);
      if (faults.badSum.Hits(step, occurrence)) ++sum;
      frame[4] = frame[5] = kAck;
      frame[6] = static_cast<uint8_t>(sum);
      frame[7] = static_cast<uint8_t>(sum >> 8);
    }
    // garble flips the low bit of byte 3; nak puts 0xFB in byte 7 of a status answer or byte 5 of
    // a sum answer and leaves other kinds untouched.
    if (faults.garble.Hits(step, occurrence)) frame[3] ^= 1;
    if (faults.nak.Hits(step, occurrence)) {
      if (answer_.kind == AnswerKind::Status) frame[7] = 0xFB;
      if (answer_.kind == AnswerKind::Sum) frame[5] = 0xFB;
    }
  }
  std::memset(answer, 0, length);
  std::memcpy(answer, frame.data(), std::min(length, frame.size()));
}

bool VrelBootloader::InBootLoader() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return inBootLoader_;
}

bool VrelBootloader::Gone() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return gone_;
}

std::vector<uint8_t> VrelBootloader::Flash() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return flash_;
}

std::vector<uint8_t> VrelBootloader::CodeOption() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Uses the current clock rather than a caller's time.
  return OptionAt(Clock::now());
}

uint16_t VrelBootloader::ProgramChecksum() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The checksum covers the first programBytes_ bytes of flash as it stands, without settling
  // pending work.
  return SumFrom(0, programBytes_);
}

std::vector<VrelJournalEntry> VrelBootloader::Journal() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return journal_;
}

}  // namespace kvn::sim
