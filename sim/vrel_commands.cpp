// What the 8-bit boot loader's commands do to its flash and code option,
// and the answers they leave for the host to read.
#include <algorithm>

#include "vrel_bootloader.h"
#include "vrel_frames.h"

namespace kvn::sim {
namespace {

using std::chrono::milliseconds;

using vrel::kAck;
using vrel::kErased;
using vrel::kQuickWork;
using vrel::Le16;

// Page erase and page checksum work in pages of 256 words, which is 512 bytes.
constexpr uint32_t kPageWords = 256;
constexpr uint32_t kPageBytes = 2 * kPageWords;
constexpr std::size_t kPageTailBytes = 16;
constexpr std::size_t kBlockOffset = 4;  // the long 0x03 and 0x09 carry the block from byte 4

// How long the boot loader works on these commands before their answer.
constexpr milliseconds kChecksumWork{100};
// Only part 1 of a Register option write waits this long. Part 0 and Block writes are answered at
// once.
constexpr milliseconds kOptionCommitWork{30};
constexpr milliseconds kPageEraseWork{50};

}  // namespace

// Replaces the previous answer. Bytes 0-3 echo the command's header and all the other bytes are
// zeroed, so any answer not filled in further reads as zeros after the header. readyAt is the time
// from which the answer is no longer busy.
void VrelBootloader::AnswerWith(AnswerKind kind, const uint8_t *frame, Clock::time_point readyAt) {
  answer_.kind = kind;
  answer_.bytes = {};
  std::copy_n(frame, 4, answer_.bytes.begin());
  answer_.readyAt = readyAt;
}

void VrelBootloader::Status(const uint8_t *frame, bool accepted, Clock::time_point readyAt) {
  AnswerWith(AnswerKind::Status, frame, readyAt);
  // A refused command leaves bytes 4-7 at zero, which is the 00 00 00 00 status.
  if (accepted) std::fill_n(answer_.bytes.begin() + 4, 4, kAck);
}

uint16_t VrelBootloader::SumFrom(uint32_t first, uint32_t end) const {
  // The end is clamped to the flash size, and an empty or inverted range sums to 0.
  end = std::min<uint32_t>(end, static_cast<uint32_t>(flash_.size()));
  return first < end ? ByteSum(flash_.data() + first, end - first) : 0;
}

void VrelBootloader::TakeErase(VrelStep step, const uint8_t *frame, Clock::time_point now) {
  // A locked boot loader refuses the erase. It sets no pending erase and does not move busyUntil_.
  if (!unlocked_) return Status(frame, false, StartOfWork(now) + kQuickWork);
  // An erase still running finishes before this one starts.
  FinishErase();
  // Starting at bootBytes keeps the boot loader's own first bytes. A chip erase then runs to the
  // end of the variant's program area.
  uint32_t first = config_.chip->bootBytes;
  uint32_t end = programBytes_;
  if (step == VrelStep::PageErase) {
    // Example: word 0x0123 with a count of 2 gives page 1, so first = 512 and end = 3 * 512 =
    // 1536. With a count of 0, end equals first, so nothing is erased, but the command is still
    // acknowledged and busy.
    const uint32_t page = Le16(frame + 4) / kPageWords;
    first = std::max(first, page * kPageBytes);
    end = (page + frame[6]) * kPageBytes;
  } else {
    // Only a chip erase clears this flag; a page erase leaves it as it is.
    programmedSinceErase_ = false;
  }
  end = std::min<uint32_t>(end, static_cast<uint32_t>(flash_.size()));
  const Clock::time_point doneAt =
      StartOfWork(now) + (step == VrelStep::PageErase ? kPageEraseWork : milliseconds(eraseMs_));
  // The flash is only cleared later, in FinishErase. With the no-erase fault, or an empty range,
  // nothing is pending, yet the command still answers FA and stays busy until doneAt.
  if (!config_.faults.noErase && first < end) erase_ = PendingErase{first, end, doneAt};
  busyUntil_ = doneAt;
  Status(frame, true, doneAt);
}

void VrelBootloader::TakeProgram(const uint8_t *frame, Clock::time_point now) {
  // The 64-bit arithmetic keeps the largest word and count from wrapping. Example: word 0x0800
  // with 16 reports of 8 bytes gives start 0x1000 and end 0x1080.
  const uint64_t start = 2ull * Le16(frame + 4);
  const uint32_t reports = Le16(frame + 6);
  const uint64_t end = start + uint64_t{reports} * config_.chip->reportBytes;
  const bool fits = unlocked_ && reports > 0 && end <= flash_.size();
  // A refused enable program also closes any data phase that was still open.
  dataExpected_ = 0;
  if (fits) {
    dataExpected_ = reports;
    // The polled set opens the data phase only once this answer has been read.
    dataOpen_ = !Polled();
    dataAddress_ = static_cast<uint32_t>(start);
    programmedSinceErase_ = true;
    // These chips erase the announced range here, but never the boot loader's own bytes.
    if (config_.chip->programErases) {
      const uint64_t first = std::max<uint64_t>(start, config_.chip->bootBytes);
      if (first < end) std::fill(flash_.begin() + static_cast<std::ptrdiff_t>(first),
                                 flash_.begin() + static_cast<std::ptrdiff_t>(end), kErased);
    }
  }
  Status(frame, fits, StartOfWork(now) + kQuickWork);
}

void VrelBootloader::TakeChecksum(VrelStep step, const uint8_t *frame, Clock::time_point now) {
  const Clock::time_point readyAt = StartOfWork(now) + kChecksumWork;
  // The refusal waits the same 100 ms as a real checksum.
  if (!unlocked_) return Status(frame, false, readyAt);
  AnswerWith(AnswerKind::Sum, frame, readyAt);
  // The sum is taken when the answer is read, so that an erase still
  // running has ended by then.
  if (step == VrelStep::PageSum) {
    // Example: word 0x0310 sums bytes 0x620 up to 0x800, the end of page 3.
    const uint32_t word = Le16(frame + 4);
    answer_.sumFirst = 2 * word;
    answer_.sumEnd = (word / kPageWords + 1) * kPageBytes;
  } else {
    answer_.sumFirst = 0;
    answer_.sumEnd = programBytes_;
  }
}

void VrelBootloader::TakeOptionWrite(const uint8_t *frame, Clock::time_point now) {
  const VrelOptionKind kind = config_.chip->option;
  const uint8_t part = frame[3];
  // Register chips take parts 0 and 1, Block chips take any part, and PageTail chips take none.
  const bool takes = unlocked_ && (kind == VrelOptionKind::Block || (kind == VrelOptionKind::Register && part <= 1));
  if (!takes) return Status(frame, false, StartOfWork(now));

  if (kind == VrelOptionKind::Block) {
    std::vector<uint8_t> block(frame + kBlockOffset, frame + kBlockOffset + VrelOptionBytes(kind));
    // With option-stuck the write is acknowledged but nothing is stored.
    if (!config_.faults.optionStuck) {
      // Bit 0 of the last byte takes its time to come on.
      const bool setsBit = (block.back() & 0x01) != 0 && (option_[31] & 0x01) == 0;
      optionBitAt_.reset();
      if (setsBit && config_.chip->optionBitDelayMs > 0) {
        block.back() &= 0xFE;
        optionBitAt_ = now + milliseconds(config_.chip->optionBitDelayMs);
      }
      StoreOption(block);
    }
    return Status(frame, true, StartOfWork(now));
  }

  std::array<uint8_t, 4> half{};
  std::copy_n(frame + 4, half.size(), half.begin());
  if (part == 0) {
    // Part 0 is only held here. Nothing is stored until part 1 arrives.
    optionPart0_ = half;
    return Status(frame, true, StartOfWork(now));
  }
  // Part 1 starts from the stored option. If part 0 came before, it overlays bytes 0-3; without
  // it, bytes 0-3 stay as they were.
  std::vector<uint8_t> written(option_.begin(), option_.begin() + 8);
  if (optionPart0_) std::copy(optionPart0_->begin(), optionPart0_->end(), written.begin());
  std::copy(half.begin(), half.end(), written.begin() + 4);
  if (!config_.faults.optionStuck) StoreOption(written);
  optionPart0_.reset();
  Status(frame, true, StartOfWork(now) + kOptionCommitWork);
}

void VrelBootloader::TakeOptionRead(const uint8_t *frame, Clock::time_point now) {
  AnswerWith(AnswerKind::Data, frame, StartOfWork(now));
  // While locked, the answer stays as the header followed by zeros.
  if (!unlocked_) return;
  const std::vector<uint8_t> option = OptionAt(now);
  if (config_.chip->option == VrelOptionKind::Block) {
    std::copy(option.begin(), option.end(), answer_.bytes.begin() + kBlockOffset);
    return;
  }
  const std::size_t first = 4u * frame[3];
  // A part past the option's end answers zeros, for example Register part 2, since 8 + 4 > 8.
  if (first + 4 <= option.size()) {
    std::copy_n(option.begin() + static_cast<std::ptrdiff_t>(first), 4, answer_.bytes.begin() + 4);
  }
}

uint32_t VrelBootloader::OptionTailStart() const {
  // Example: option page word 0x0F00 gives 0x1E00 + 512 - 16 = 0x1FF0.
  return 2 * config_.chip->optionPageWord + kPageBytes - kPageTailBytes;
}

void VrelBootloader::StoreOption(const std::vector<uint8_t> &bytes) {
  // A PageTail option is copied straight into flash; Register and Block options go to option_.
  if (config_.chip->option == VrelOptionKind::PageTail) {
    std::copy_n(bytes.begin(), std::min(bytes.size(), kPageTailBytes), flash_.begin() + OptionTailStart());
  } else {
    std::copy_n(bytes.begin(), std::min(bytes.size(), option_.size()), option_.begin());
  }
}

std::vector<uint8_t> VrelBootloader::OptionAt(Clock::time_point now) const {
  const std::size_t bytes = VrelOptionBytes(config_.chip->option);
  if (config_.chip->option == VrelOptionKind::PageTail) {
    const auto tail = flash_.begin() + OptionTailStart();
    return {tail, tail + static_cast<std::ptrdiff_t>(bytes)};
  }
  std::vector<uint8_t> option(option_.begin(), option_.begin() + static_cast<std::ptrdiff_t>(bytes));
  // The delayed bit of a Block write reads set from optionBitAt_ onward.
  if (optionBitAt_ && now >= *optionBitAt_) option[31] |= 0x01;
  return option;
}

}  // namespace kvn::sim
