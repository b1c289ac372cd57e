#include "vrel_bootloader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "older_firmware.h"

namespace kvn::sim {
namespace {

using std::chrono::milliseconds;
using std::chrono::microseconds;

constexpr std::size_t kFrameBytes = 64;   // longest report the boot loader takes
constexpr std::size_t kEntryBytes = 8;
constexpr std::size_t kAnswerBytes = 8;
constexpr uint8_t kAck = 0xFA;
constexpr uint8_t kBusy = 0xF0;
constexpr uint8_t kErased = 0xFF;
constexpr uint32_t kPageWords = 256;
constexpr uint32_t kPageBytes = 2 * kPageWords;

// How long the boot loader works on a command before its answer is ready.
constexpr milliseconds kQuickWork{2};
constexpr milliseconds kChecksumWork{100};
constexpr milliseconds kOptionCommitWork{30};
constexpr milliseconds kPageEraseWork{50};

// The commands, by code; 0x04 and 0x06 are refined by their parameters.
struct CommandWord {
  uint8_t code;
  VrelStep step;
};
constexpr CommandWord kCommands[] = {
    {0x01, VrelStep::Version}, {0x02, VrelStep::Password}, {0x03, VrelStep::Encryption},
    {0x04, VrelStep::Erase},   {0x05, VrelStep::Program},  {0x06, VrelStep::Verify},
    {0x07, VrelStep::Return},  {0x08, VrelStep::OptionWrite}, {0x09, VrelStep::OptionRead},
};

uint32_t Le16(const uint8_t *bytes) { return bytes[0] | (static_cast<uint32_t>(bytes[1]) << 8); }

}  // namespace

std::optional<std::array<uint8_t, 4>> PackIspPassword(std::string_view digits) {
  if (digits.size() != 8) return std::nullopt;
  std::array<uint8_t, 4> packed{};
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (digits[i] < '0' || digits[i] > '9') return std::nullopt;
    const auto digit = static_cast<uint8_t>(digits[i] - '0');
    packed[i / 2] = static_cast<uint8_t>(i % 2 == 0 ? digit << 4 : packed[i / 2] | digit);
  }
  return packed;
}

VrelBootloader::VrelBootloader(VrelConfig config) : config_(std::move(config)) {
  if (config_.chip == nullptr) config_.chip = &VrelChips()[0];
  const VrelChip &chip = *config_.chip;
  version_ = config_.version.value_or(std::array<uint8_t, 4>{chip.id[0], chip.id[1], 0x00, config_.variant});
  programBytes_ = VrelProgramBytes(chip, version_[3]);
  eraseMs_ = config_.eraseMs.value_or(chip.eraseMs);
  inBootLoader_ = config_.startInBootLoader;
  option_ = config_.codeOption.value_or(chip.optionAtPowerOn);
  if (!config_.initialFlash.empty()) {
    flash_.assign(chip.flashBytes, kErased);
    std::copy_n(config_.initialFlash.begin(), std::min<std::size_t>(config_.initialFlash.size(), chip.flashBytes),
                flash_.begin());
  } else if (config_.fill) {
    flash_.assign(chip.flashBytes, *config_.fill);
  } else {
    flash_ = OlderFirmware(chip.flashBytes);
  }
  std::copy_n(chip.boot.begin(), chip.bootBytes, flash_.begin());
}

uint16_t VrelBootloader::ByteSum(const uint8_t *bytes, std::size_t count) {
  uint32_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
  return static_cast<uint16_t>(sum);
}

uint16_t VrelBootloader::SumFrom(uint32_t first, uint32_t end) const {
  end = std::min<uint32_t>(end, static_cast<uint32_t>(flash_.size()));
  return first < end ? ByteSum(flash_.data() + first, end - first) : 0;
}

bool VrelBootloader::IsEntryFrame(const uint8_t *frame) const {
  return std::memcmp(frame, config_.entryFrame.data(), kEntryBytes) == 0;
}

VrelStep VrelBootloader::Classify(const uint8_t *frame) const {
  if (IsEntryFrame(frame)) return VrelStep::Entry;
  if (frame[1] != 0xAA || frame[2] != 0x55) return VrelStep::Other;
  const auto *word = std::find_if(std::begin(kCommands), std::end(kCommands),
                                  [&](const CommandWord &c) { return c.code == frame[0]; });
  if (word == std::end(kCommands)) return VrelStep::Other;
  if (word->step == VrelStep::Erase && Le16(frame + 4) != 0) return VrelStep::PageErase;
  if (word->step == VrelStep::Verify) {
    if (frame[3] == 1) return VrelStep::PageSum;
    if (frame[3] != 0) return VrelStep::Other;
    return programmedSinceErase_ ? VrelStep::Verify : VrelStep::Blank;
  }
  return word->step;
}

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

void VrelBootloader::SettleErase(Clock::time_point now) {
  if (!erase_ || now < erase_->doneAt) return;
  std::fill(flash_.begin() + erase_->first, flash_.begin() + erase_->end, kErased);
  erase_.reset();
}

VrelBootloader::Clock::time_point VrelBootloader::StartOfWork(Clock::time_point now) const {
  return std::max(now, busyUntil_);
}

int VrelBootloader::OnSetFeature(const uint8_t *data, std::size_t length, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (gone_) return ENODEV;
  SettleErase(now);

  // Work on a bounded copy: a longer report is cut, a shorter one reads as
  // zero-padded.
  std::array<uint8_t, kFrameBytes> frame{};
  const std::size_t taken = std::min(length, kFrameBytes);
  if (taken > 0) std::memcpy(frame.data(), data, taken);

  if (inBootLoader_ && dataExpected_ > 0) return TakeDataReport(frame.data(), taken, now);

  const VrelStep step = inBootLoader_ ? Classify(frame.data())
                                      : IsEntryFrame(frame.data()) ? VrelStep::Entry : VrelStep::Other;
  const uint32_t occurrence = ++arrivals_[static_cast<std::size_t>(step)];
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
    if (step == VrelStep::Entry) {
      inBootLoader_ = true;
      unlocked_ = false;
      answer_ = Answer{};
      optionPart0_.reset();
    }
    return 0;
  }
  if (step != VrelStep::Entry && step != VrelStep::Other) {
    answer_ = Answer{};
    answer_.step = step;
    answer_.occurrence = occurrence;
    TakeCommand(step, frame.data(), now);
  }
  return 0;
}

int VrelBootloader::TakeDataReport(const uint8_t *data, std::size_t length, Clock::time_point now) {
  const VrelFaults &faults = config_.faults;
  const uint32_t occurrence = ++arrivals_[static_cast<std::size_t>(VrelStep::Data)];
  if ((faults.vanishData >= 0 && dataTaken_ >= static_cast<uint64_t>(faults.vanishData)) ||
      faults.vanish.Hits(VrelStep::Data, occurrence)) {
    gone_ = true;
    Record(VrelStep::Data, false, true);
    return ENODEV;
  }
  const bool refused = (faults.acceptData >= 0 && dataTaken_ >= static_cast<uint64_t>(faults.acceptData)) ||
                       faults.failWrite.Hits(VrelStep::Data, occurrence) || now < busyUntil_;
  Record(VrelStep::Data, false, refused);
  if (refused) return EPIPE;

  const std::size_t bytes = std::min<std::size_t>(length, config_.chip->reportBytes);
  for (std::size_t i = 0; i < bytes; ++i) {
    const uint64_t address = static_cast<uint64_t>(dataAddress_) + i;
    if (address >= flash_.size()) break;
    if (address < config_.chip->bootBytes || static_cast<int64_t>(address) == faults.stuckAddress) continue;
    flash_[address] &= data[i];  // programming only clears bits
  }
  dataAddress_ += config_.chip->reportBytes;
  --dataExpected_;
  ++dataTaken_;
  busyUntil_ = now + microseconds(config_.chip->writeUs);
  return 0;
}

void VrelBootloader::TakeCommand(VrelStep step, const uint8_t *frame, Clock::time_point now) {
  const Clock::time_point quick = StartOfWork(now) + kQuickWork;
  switch (step) {
    case VrelStep::Version:
      AnswerWith(AnswerKind::Data, frame, quick);
      std::copy(version_.begin(), version_.end(), answer_.bytes.begin() + 4);
      break;
    case VrelStep::Password:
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
      inBootLoader_ = false;
      unlocked_ = false;
      answer_ = Answer{};
      optionPart0_.reset();
      break;
    default:
      break;
  }
}

void VrelBootloader::AnswerWith(AnswerKind kind, const uint8_t *frame, Clock::time_point readyAt) {
  answer_.kind = kind;
  answer_.bytes = {};
  std::copy_n(frame, 4, answer_.bytes.begin());
  answer_.readyAt = readyAt;
}

void VrelBootloader::Status(const uint8_t *frame, bool accepted, Clock::time_point readyAt) {
  AnswerWith(AnswerKind::Status, frame, readyAt);
  if (accepted) std::fill_n(answer_.bytes.begin() + 4, 4, kAck);
}

void VrelBootloader::TakeErase(VrelStep step, const uint8_t *frame, Clock::time_point now) {
  if (!unlocked_) return Status(frame, false, StartOfWork(now) + kQuickWork);
  // An erase still running finishes before this one starts.
  if (erase_) SettleErase(erase_->doneAt);
  uint32_t first = config_.chip->bootBytes;
  uint32_t end = programBytes_;
  if (step == VrelStep::PageErase) {
    const uint32_t page = Le16(frame + 4) / kPageWords;
    first = std::max(first, page * kPageBytes);
    end = (page + frame[6]) * kPageBytes;
  } else {
    programmedSinceErase_ = false;
  }
  end = std::min<uint32_t>(end, static_cast<uint32_t>(flash_.size()));
  const Clock::time_point doneAt =
      StartOfWork(now) + (step == VrelStep::PageErase ? kPageEraseWork : milliseconds(eraseMs_));
  if (!config_.faults.noErase && first < end) erase_ = PendingErase{first, end, doneAt};
  busyUntil_ = doneAt;
  Status(frame, true, doneAt);
}

void VrelBootloader::TakeProgram(const uint8_t *frame, Clock::time_point now) {
  const uint64_t start = 2ull * Le16(frame + 4);
  const uint32_t reports = Le16(frame + 6);
  const bool fits = unlocked_ && reports > 0 && start + uint64_t{reports} * config_.chip->reportBytes <= flash_.size();
  if (fits) {
    dataExpected_ = reports;
    dataAddress_ = static_cast<uint32_t>(start);
    programmedSinceErase_ = true;
  }
  Status(frame, fits, StartOfWork(now) + kQuickWork);
}

void VrelBootloader::TakeChecksum(VrelStep step, const uint8_t *frame, Clock::time_point now) {
  const Clock::time_point readyAt = StartOfWork(now) + kChecksumWork;
  if (!unlocked_) return Status(frame, false, readyAt);
  AnswerWith(AnswerKind::Sum, frame, readyAt);
  // The sum is taken when the answer is read, so that an erase still
  // running has ended by then.
  if (step == VrelStep::PageSum) {
    const uint32_t word = Le16(frame + 4);
    answer_.sumFirst = 2 * word;
    answer_.sumEnd = (word / kPageWords + 1) * kPageBytes;
  } else {
    answer_.sumFirst = 0;
    answer_.sumEnd = programBytes_;
  }
}

void VrelBootloader::TakeOptionWrite(const uint8_t *frame, Clock::time_point now) {
  const uint8_t part = frame[3];
  if (!unlocked_ || part > 1) return Status(frame, false, StartOfWork(now));
  std::array<uint8_t, 4> half{};
  std::copy_n(frame + 4, half.size(), half.begin());
  if (part == 0) {
    optionPart0_ = half;
    return Status(frame, true, StartOfWork(now));
  }
  std::array<uint8_t, 8> written = option_;
  if (optionPart0_) std::copy(optionPart0_->begin(), optionPart0_->end(), written.begin());
  std::copy(half.begin(), half.end(), written.begin() + 4);
  if (!config_.faults.optionStuck) option_ = written;
  optionPart0_.reset();
  Status(frame, true, StartOfWork(now) + kOptionCommitWork);
}

void VrelBootloader::TakeOptionRead(const uint8_t *frame, Clock::time_point now) {
  AnswerWith(AnswerKind::Data, frame, StartOfWork(now));
  const std::size_t first = 4u * frame[3];
  if (unlocked_ && first + 4 <= option_.size()) {
    std::copy_n(option_.begin() + static_cast<std::ptrdiff_t>(first), 4, answer_.bytes.begin() + 4);
  }
}

int VrelBootloader::OnGetFeature(uint8_t *answer, std::size_t length, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (gone_) return ENODEV;
  SettleErase(now);
  if (!inBootLoader_ || answer_.kind == AnswerKind::None) {
    Record(VrelStep::Other, true, false);
    std::memset(answer, 0, length);
    return 0;
  }
  const bool busy = now < answer_.readyAt;
  const bool failed = !busy && config_.faults.failRead.Hits(answer_.step, answer_.occurrence);
  Record(answer_.step, true, failed, busy);
  if (failed) return EPIPE;
  FillAnswer(answer, length, busy);
  return 0;
}

void VrelBootloader::FillAnswer(uint8_t *answer, std::size_t length, bool busy) const {
  std::array<uint8_t, kAnswerBytes> frame = answer_.bytes;
  const VrelFaults &faults = config_.faults;
  const VrelStep step = answer_.step;
  const uint32_t occurrence = answer_.occurrence;
  if (busy) {
    std::fill_n(frame.begin() + 4, 4, kBusy);
  } else {
    if (answer_.kind == AnswerKind::Sum) {
      uint16_t sum = SumFrom(answer_.sumFirst, answer_.sumEnd);
      if (faults.badSum.Hits(step, occurrence)) ++sum;
      frame[4] = frame[5] = kAck;
      frame[6] = static_cast<uint8_t>(sum);
      frame[7] = static_cast<uint8_t>(sum >> 8);
    }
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
  return {option_.begin(), option_.end()};
}

uint16_t VrelBootloader::ProgramChecksum() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return SumFrom(0, programBytes_);
}

std::vector<VrelJournalEntry> VrelBootloader::Journal() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return journal_;
}

}  // namespace kvn::sim
