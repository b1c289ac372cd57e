// Arbitrary device answers against the command engine and the chip
// procedures, through an in-process transport in place of a device node:
// whatever a device answers, nothing reads or writes outside its buffers, a
// command ends with one of its results, and a procedure ends with a code the
// error table knows, nonzero whenever it failed. The protocol's pauses
// advance a virtual clock (virtual_clock.h), so a job that takes seconds on
// a product takes microseconds here; a job whose pauses would add up to more
// than kMaxJobMs is a finding too.
//
// Input: byte 0 picks an entry (the command engine, or a chip of kChips
// whose group's connect procedure runs), byte 1 the job's flags (bits 0-1
// security level, bit 2 return to user mode, bit 3 the answer to a
// question), byte 2 the number of the write that fails (0: none). The rest
// is the device: every read takes a length byte (0xFF: the read fails; n:
// the device sends n bytes, fewer than the report makes a short answer) and
// then those bytes; a read past the end fails. The command engine's entry
// takes its commands and their parameters from the same bytes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "chip_catalogue.h"
#include "image/image_buffer.h"
#include "job_parameters.h"
#include "kvn_isp.h"
#include "kvn_product.h"
#include "platform/user_messages.h"
#include "procedures/common/working_catalogue.h"
#include "procedures/procedure_groups.h"
#include "protocol/command_frame.h"
#include "protocol/isp_context.h"
#include "virtual_clock.h"

namespace {

using kvn::protocol::CommandResult;
using kvn::protocol::ISP_Command;

// The chips whose procedures run, one entry per chip; a group's procedure
// joins the target with a row naming one of its chips. userModeCode: the
// command a successful run with the reset flag ends with (0: not checked).
struct ChipEntry {
  const char *chip;
  uint8_t userModeCode;
};

constexpr ChipEntry kChips[] = {
    {"Tolv-01", 0x07}, {"Tolv-02", 0x07}, {"Tolv-03", 0x07}, {"Tolv-04", 0x07},
    {"Tolv-05", 0x07}, {"Tolv-06", 0x07}, {"Tolv-07", 0x07},
    // One chip of each 8-bit group (two for group 8, whose chips rewrite
    // their option page in two ways); Vrel-09 speaks the polled set.
    {"Vrel-27", 0x07}, {"Vrel-24", 0x07}, {"Vrel-15", 0x07}, {"Vrel-11", 0x07}, {"Vrel-10", 0x07},
    {"Vrel-09", 0x27}, {"Vrel-08", 0x07}, {"Vrel-07", 0x07}, {"Vrel-02", 0x07}, {"Vrel-05", 0x07},
    {"Vrel-01", 0x07},
};

constexpr uint64_t kMaxJobMs = 10 * 60 * 1000;
constexpr std::size_t kMaxEngineCommands = 64;
constexpr uint8_t kFailedRead = 0xFF;

[[noreturn]] void Finding() { std::abort(); }

// The device's side of the input.
class DeviceScript {
 public:
  DeviceScript(const uint8_t *data, std::size_t size) : data_(data), size_(size) {}

  bool AtEnd() const { return at_ >= size_; }
  uint8_t Byte() { return AtEnd() ? 0 : data_[at_++]; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  template <std::size_t N>
  std::array<uint8_t, N> Bytes() {
    std::array<uint8_t, N> bytes{};
    for (uint8_t &b : bytes) b = Byte();
    return bytes;
  }

 private:
  const uint8_t *data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

class ScriptTransport final : public kvn::protocol::ReportTransport {
 public:
  ScriptTransport(DeviceScript &script, uint32_t failingWrite) : script_(script), failingWrite_(failingWrite) {}

  bool WriteReport(const uint8_t *data, int32_t length) override {
    if (length < 0 || static_cast<std::size_t>(length) > kvn::protocol::kLongFrameBytes) Finding();
    ++writes_;
    lastWrite_.assign(data, data + length);
    return writes_ != failingWrite_;
  }

  bool ReadReport(uint8_t *dest, int32_t length) override {
    if (length < 0 || static_cast<std::size_t>(length) > kvn::protocol::kLongFrameBytes) Finding();
    if (script_.AtEnd()) return false;
    const uint8_t sent = script_.Byte();
    if (sent == kFailedRead) return false;
    // What the device did not send reads as zero, as over hidraw.
    std::memset(dest, 0, static_cast<std::size_t>(length));
    const std::size_t n = std::min<std::size_t>(sent, static_cast<std::size_t>(length));
    for (std::size_t i = 0; i < n; ++i) dest[i] = script_.Byte();
    return true;
  }

  const std::vector<uint8_t> &LastWrite() const { return lastWrite_; }

 private:
  DeviceScript &script_;
  uint32_t failingWrite_;
  uint32_t writes_ = 0;
  std::vector<uint8_t> lastWrite_;
};

bool gQuestionAnswer = false;

int AnswerQuestions(const char *, const char *, int askYesNo) { return askYesNo != 0 && gQuestionAnswer ? 1 : 0; }

CommandResult FromBool(bool ok) { return ok ? CommandResult::CommandOk : CommandResult::WriteFailed; }

// Every operation of the engine, its parameters from the script.
using EngineOperation = CommandResult (*)(ISP_Command &, DeviceScript &);

const EngineOperation kEngineOperations[] = {
    [](ISP_Command &e, DeviceScript &) {
      std::array<uint8_t, 4> version;
      return e.GetFirmwareVersion01(version);
    },
    [](ISP_Command &e, DeviceScript &) {
      std::array<uint8_t, 4> first, second;
      return e.GetFirmwareVersion01Long(first, second);
    },
    [](ISP_Command &e, DeviceScript &s) {
      const std::array<uint8_t, 4> password = s.Bytes<4>();
      return e.CompareIspPassword02(password);
    },
    [](ISP_Command &e, DeviceScript &) { return e.CompareIspPassword02Long(); },
    [](ISP_Command &e, DeviceScript &) { return e.SetEncryptionAlgorithm03(); },
    [](ISP_Command &e, DeviceScript &s) {
      const std::array<uint8_t, 4> parameters = s.Bytes<4>();
      return e.SetEncryptionAlgorithm03Long(parameters);
    },
    [](ISP_Command &e, DeviceScript &s) {
      const std::array<uint8_t, 32> parameters = s.Bytes<32>();
      return e.SetEncryptionAlgorithm03Block(parameters);
    },
    [](ISP_Command &e, DeviceScript &s) {
      const uint16_t start = s.Word();
      return e.EnableErase04(start, s.Byte());
    },
    [](ISP_Command &e, DeviceScript &s) {
      const uint16_t start = s.Word();
      return e.EnableErase04Long(start, s.Word());
    },
    [](ISP_Command &e, DeviceScript &) { return e.ReadEraseStatus04(); },
    [](ISP_Command &e, DeviceScript &s) {
      const uint16_t start = s.Word();
      return e.EnableProgram05(start, s.Word());
    },
    [](ISP_Command &e, DeviceScript &s) { return e.EnableProgram05Long(s.Word()); },
    [](ISP_Command &e, DeviceScript &) {
      uint16_t sum = 0;
      return e.GetCheckSum06(sum);
    },
    [](ISP_Command &e, DeviceScript &s) {
      uint16_t sum = 0;
      return e.GetCheckSumAt06(s.Word(), sum);
    },
    [](ISP_Command &e, DeviceScript &) { return e.ReturnUserMode07(); },
    [](ISP_Command &e, DeviceScript &s) {
      const std::array<uint8_t, 8> option = s.Bytes<8>();
      return e.SetCodeOption08(option);
    },
    [](ISP_Command &e, DeviceScript &) {
      std::array<uint8_t, 8> option;
      return e.GetCodeOption09(option);
    },
    [](ISP_Command &e, DeviceScript &) {
      std::array<uint8_t, 16> option;
      return e.GetCodeOption09FourPart(option);
    },
    [](ISP_Command &e, DeviceScript &) {
      std::array<uint8_t, 32> option;
      return e.GetCodeOption09Long(option);
    },
    [](ISP_Command &e, DeviceScript &) {
      std::array<uint8_t, 8> answer;
      const CommandResult result = e.EnableCheckData2A(answer);
      if (e.BusyCount() > kvn::protocol::kMaxBusyAnswers) Finding();
      return result;
    },
    [](ISP_Command &e, DeviceScript &s) {
      const std::array<uint8_t, 8> data = s.Bytes<8>();
      return FromBool(e.WriteShortReport(data));
    },
    [](ISP_Command &e, DeviceScript &) {
      std::array<uint8_t, 8> data;
      return FromBool(e.ReadShortReport(data));
    },
    [](ISP_Command &e, DeviceScript &s) {
      const std::array<uint8_t, 64> data = s.Bytes<64>();
      return FromBool(e.WriteLongReport(data));
    },
    [](ISP_Command &e, DeviceScript &s) { return FromBool(e.EnterBootMode(s.Byte(), "")); },
    [](ISP_Command &e, DeviceScript &) { return e.EnterIspMode20(); },
    [](ISP_Command &e, DeviceScript &) {
      std::array<uint8_t, 4> version;
      return e.GetFirmwareVersion21(version);
    },
    [](ISP_Command &e, DeviceScript &s) {
      const std::array<uint8_t, 4> password = s.Bytes<4>();
      return e.CompareIspPassword22(password);
    },
    [](ISP_Command &e, DeviceScript &) { return e.SetEncryptionAlgorithm23(); },
    [](ISP_Command &e, DeviceScript &s) {
      const uint16_t start = s.Word();
      return e.EnableErase24(start, s.Byte());
    },
    [](ISP_Command &e, DeviceScript &) { return e.ReadEraseStatus24(); },
    [](ISP_Command &e, DeviceScript &s) { return e.EnableProgram25(s.Word()); },
    [](ISP_Command &e, DeviceScript &) {
      uint16_t sum = 0;
      return e.GetCheckSum26(sum);
    },
    [](ISP_Command &e, DeviceScript &) { return e.ReturnUserMode27(); },
    [](ISP_Command &e, DeviceScript &s) {
      const std::array<uint8_t, 8> option = s.Bytes<8>();
      return e.SetCodeOption28(option);
    },
    [](ISP_Command &e, DeviceScript &) {
      std::array<uint8_t, 8> option;
      return e.GetCodeOption29(option);
    },
};

bool IsResult(CommandResult result) {
  switch (result) {
    case CommandResult::WriteFailed:
    case CommandResult::ReadFailed:
    case CommandResult::HeaderMismatch:
    case CommandResult::ResponseMismatch:
    case CommandResult::CommandOk:
      return true;
    case CommandResult::SequenceMismatch:  // no command produces it
      break;
  }
  return false;
}

void RunEngine(DeviceScript &script, ScriptTransport &transport) {
  ISP_Command engine(transport);
  for (std::size_t i = 0; i < kMaxEngineCommands && !script.AtEnd(); ++i) {
    const EngineOperation operation = kEngineOperations[script.Byte() % std::size(kEngineOperations)];
    if (!IsResult(operation(engine, script))) Finding();
  }
}

// An erased image; an 8-bit chip's carries the version its boot loader
// reports, where the chip's layout keeps it, so that a device answering
// that version gets past the connect procedure.
uint8_t *Image(int32_t record) {
  static auto image = std::make_unique<kvn::ImageBuffer>();
  image->bytes.fill(0xFF);  // procedures may write code option bytes into it
  const kvn::catalogue::ChipRecord &chip = kvn::catalogue::CatalogueRecord(record);
  if (chip.seriesCode != kvn::catalogue::kSeriesTolv) {
    const kvn::catalogue::ChipLayout &layout = kvn::catalogue::CatalogueLayout(record);
    // Vrel-01 (loaded from HEX) keeps it at a byte address.
    const std::size_t at = chip.seriesCode == kvn::catalogue::kSeriesVrelHex ? layout.versionWordAddress
                                                                             : 2u * layout.versionWordAddress;
    std::copy(chip.expectedVersion.begin(), chip.expectedVersion.end(), image->bytes.begin() + at);
  }
  return image->bytes.data();
}

// A procedure that programmed the chip ends with 0 or a warning.
bool Succeeded(int32_t code) {
  return code == KVN_ISP_OK || KvnIspErrorIsWarning(static_cast<unsigned>(code)) != 0;
}

void RunChip(const ChipEntry &entry, uint8_t flags, ScriptTransport &transport) {
  const std::optional<int32_t> row = kvn::catalogue::LookupChipRow(entry.chip);
  if (!row) Finding();  // an entry that names no chip
  const kvn::catalogue::ChipRecord &record = kvn::catalogue::kChipRecords[static_cast<std::size_t>(*row)];
  const kvn::procedures::GroupEntry *group = kvn::procedures::GroupOfSelector(record.procedureSelector);
  if (group == nullptr || group->connect == nullptr) Finding();

  static const uint8_t kPassword[4] = {0x12, 0x34, 0x56, 0x78};
  kvn::JobParameters job;
  job.deviceMask = 1;
  job.chipIndex = *row;
  const kvn::catalogue::TimingClass timing = kvn::catalogue::kTimingClasses.at(record.timingClass);
  job.eraseStepDelayMs = timing.eraseStepDelayMs;
  job.blockDelayMs = timing.blockDelayMs;
  job.imageData = Image(*row);
  job.vendorId = KVN_DEVICE_VENDOR_ID;
  job.productId = KVN_DEVICE_PRODUCT_ID;
  job.password = kPassword;
  job.securityLevel = flags & 3u;

  // Each input starts from the library's state after loading.
  kvn::procedures::Working() = kvn::procedures::WorkingCatalogue();
  auto context = std::make_unique<kvn::protocol::IspContext>();
  context->engine.SetTransport(transport);
  context->resetAfterProgram = (flags >> 2) & 1u;
  gQuestionAnswer = ((flags >> 3) & 1u) != 0;

  const bool ok = group->connect(job, *context);
  const int32_t code = context->lastError.load();
  const int32_t progress = context->progress.load();
  if (KvnIspErrorMeaning(static_cast<unsigned>(code)) == nullptr) Finding();
  if (ok != Succeeded(code)) Finding();  // a failure never ends with 0, a success never with an error
  if (progress < 0 || progress > 100) Finding();
  const std::vector<uint8_t> &last = transport.LastWrite();
  if (ok && context->resetAfterProgram != 0 && entry.userModeCode != 0 &&
      (last.size() < 4 || last[0] != entry.userModeCode || last[1] != 0xAA || last[2] != 0x55 || last[3] != 0))
    Finding();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool quiet = (kvn::platform::SetMessageHandler(&AnswerQuestions), true);
  (void)quiet;
  if (size < 3) return 0;
  const std::size_t entry = data[0] % (std::size(kChips) + 1);
  const uint8_t flags = data[1];
  DeviceScript script(data + 3, size - 3);
  ScriptTransport transport(script, data[2]);

  kvn::fuzz::ResetVirtualClock();
  if (entry == 0) {
    RunEngine(script, transport);
  } else {
    RunChip(kChips[entry - 1], flags, transport);
  }
  if (kvn::fuzz::VirtualMs() > kMaxJobMs) Finding();
  return 0;
}
