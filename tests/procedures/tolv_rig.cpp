/*
 * Test rig for the Tolv jobs. Add turns option strings into an emulated product model and plugs it
 * into the bed as a product with one 64-byte vendor interface. Start configures the library
 * through its exports and calls KvnISP_StartISP, and Finish then polls the exports until the job
 * reports finished or the timeout passes; Run performs both in that order. The free helpers turn
 * the emulator's report records into sent frames and 1-based record numbers. They also build Intel
 * HEX text, deterministic images, temporary files and the journal text that the tests compare
 * against.
 */
#include "tolv_rig.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "kvn_isp.h"

namespace kvn::test {
namespace {

// Only mode=boot selects the boot product ID; a missing mode key or any other value selects the
// device product ID.
uint16_t ProductIdFor(const sim::ModelOptions &options) {
  const auto mode = options.find("mode");
  return mode != options.end() && mode->second == "boot" ? KVN_BOOT_PRODUCT_ID : KVN_DEVICE_PRODUCT_ID;
}

// A non-empty hexPath takes priority, and binImage is then ignored. Both exports report success as
// non-zero.
bool LoadImage(const JobRequest &request) {
  if (!request.hexPath.empty()) return KvnISP_LoadHexFileData(request.hexPath.c_str()) != 0;
  return KvnISP_LoadBinBuffer(request.binImage.data(), static_cast<uint32_t>(request.binImage.size())) != 0;
}

// The three values come from separate export calls, so a sample is not a single snapshot of the
// engine: progress is read before the finished flag.
ProgressSample Sample() {
  ProgressSample sample{};
  sample.progress = KvnISP_GetISPProcessPos();
  sample.finished = KvnISP_IsWorkFinished() != 0;
  sample.code = KvnISP_GetLastErrorCode();
  return sample;
}

}  // namespace

TolvRig::TolvRig() = default;
TolvRig::~TolvRig() = default;

// On a parse error, records a non-fatal failure and returns an empty RigProduct, which callers
// detect by a null model. A non-empty flash replaces the configured initial flash. The model is
// moved into the interface spec, and the raw pointer kept before the move lets the test inspect
// it. That pointer is returned only when the bed accepted the product.
RigProduct TolvRig::Add(const sim::ModelOptions &options, const std::vector<uint8_t> &flash) {
  std::string error;
  sim::TolvConfig config;
  const bool parsed = sim::ParseProductOptions(options, config, error);
  EXPECT_TRUE(parsed) << error;
  if (!parsed) return {};
  if (!flash.empty()) config.initialFlash = flash;
  auto model = std::make_unique<sim::ProductModel>(std::move(config));
  auto *product = model.get();
  sim::ProductSpec def;
  // The vendor ID follows the same mode test as the product ID, so a boot-mode product enumerates
  // with both boot IDs.
  def.vendorId = ProductIdFor(options) == KVN_BOOT_PRODUCT_ID ? KVN_BOOT_VENDOR_ID : KVN_DEVICE_VENDOR_ID;
  def.productId = ProductIdFor(options);
  def.interfaces.push_back(sim::InterfaceSpec::Of(sim::DescriptorKind::Vendor64, std::move(model)));
  sim::Product *plugged = bed_.AddProduct(std::move(def), error);
  EXPECT_NE(plugged, nullptr) << error;
  return {plugged, plugged != nullptr ? product : nullptr};
}

JobOutcome TolvRig::Run(const JobRequest &request, std::chrono::seconds timeout) {
  JobOutcome outcome = Start(request);
  if (outcome.startResult == 0) Finish(request, outcome, timeout);
  return outcome;
}

// Each setter failure is recorded without stopping, so the job is still started with whatever
// settings took effect.
JobOutcome TolvRig::Start(const JobRequest &request) {
  JobOutcome outcome;
  EXPECT_TRUE(KvnISP_SetPassword(KVN_ISP_PASSWORD));
  EXPECT_TRUE(KvnISP_SetChipName(request.chip.c_str()));
  EXPECT_TRUE(KvnISP_SetVendorID(request.vendorId));
  EXPECT_TRUE(KvnISP_SetProductID(request.productId));
  EXPECT_TRUE(KvnISP_SetCodeSecurity(request.securityLevel));
  KvnISP_SetResetFlag(request.resetAfterProgram ? 1 : 0);
  EXPECT_TRUE(LoadImage(request));
  EXPECT_TRUE(KvnISP_SetDevNum(request.deviceMask));

  // Taken just before StartISP, so the job test's 200 ms bound before discovery is measured from
  // here.
  outcome.started = Clock::now();
  outcome.startResult = KvnISP_StartISP();
  // The code is read at once only when the start is refused; otherwise Finish fills it in.
  if (outcome.startResult != 0) outcome.code = KvnISP_GetLastErrorCode();
  return outcome;
}

// Polls every 200 µs when progress is sampled, so short progress runs are seen, and every 2 ms
// otherwise. On timeout, code and finishedSeen keep their defaults.
void TolvRig::Finish(const JobRequest &request, JobOutcome &outcome, std::chrono::seconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    const ProgressSample sample = Sample();
    if (request.sampleProgress) outcome.samples.push_back(sample);
    if (sample.finished) {
      outcome.finishedSeen = Clock::now();
      outcome.code = sample.code;
      break;
    }
    if (Clock::now() > deadline) {
      ADD_FAILURE() << "job did not finish within " << timeout.count() << " s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(request.sampleProgress ? 200 : 2000));
  }
}

// Treats the longest run of consecutive set-feature records as the data phase; on a tie the
// earlier run wins because the comparison is strict. Every other record is listed 1-based as a
// command. For S S G S S S S G the run starts at index 3 with length 4, so commands are 1, 2, 3, 8
// and data samples are 4, 6, 7.
SampledReports SampleReports(const std::vector<ReportRecord> &records) {
  std::size_t runStart = 0, runLength = 0;
  for (std::size_t i = 0; i < records.size();) {
    std::size_t j = i;
    while (j < records.size() && records[j].kind == ReportRecord::Kind::SetFeature) ++j;
    if (j - i > runLength) runStart = i, runLength = j - i;
    // Steps past a non-set record by one, or jumps to the end of the run just scanned.
    i = j == i ? i + 1 : j;
  }
  SampledReports sampled;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i < runStart || i >= runStart + runLength) sampled.commands.push_back(static_cast<uint32_t>(i + 1));
  }
  // First, middle and last of the run. Duplicates are dropped, so a run of 1 gives one number and
  // a run of 2 gives two.
  if (runLength > 0) {
    for (std::size_t i : {runStart, runStart + runLength / 2, runStart + runLength - 1}) {
      const auto number = static_cast<uint32_t>(i + 1);
      if (sampled.data.empty() || sampled.data.back() != number) sampled.data.push_back(number);
    }
  }
  return sampled;
}

// Drops the first byte of the record; an empty record gives an empty frame.
std::vector<uint8_t> DataOf(const ReportRecord &record) {
  if (record.bytes.empty()) return {};
  return std::vector<uint8_t>(record.bytes.begin() + 1, record.bytes.end());
}

std::vector<std::vector<uint8_t>> SentFrames(const std::vector<ReportRecord> &records) {
  std::vector<std::vector<uint8_t>> frames;
  for (const ReportRecord &record : records) {
    if (record.kind == ReportRecord::Kind::SetFeature) frames.push_back(DataOf(record));
  }
  return frames;
}

// Pads to 64 bytes with zeros; longer input is cut to 64.
std::vector<uint8_t> Padded(std::initializer_list<uint8_t> bytes) {
  std::vector<uint8_t> frame(bytes);
  frame.resize(64, 0);
  return frame;
}

// A deterministic generator: the same size and seed always give the same bytes, so tests can
// rebuild the expected image. Each byte is (state >> 16) % 0xFF, in 0 to 254.
std::vector<uint8_t> PatternImage(std::size_t bytes, uint32_t seed) {
  std::vector<uint8_t> image(bytes);
  uint32_t state = seed * 2654435761u + 1;
  for (uint8_t &b : image) {
    state = state * 1103515245u + 12345u;
    b = static_cast<uint8_t>((state >> 16) % 0xFF);  // never 0xFF: every byte changes erased flash
  }
  return image;
}

bool IsCommand(const std::vector<uint8_t> &frame, uint8_t code) {
  return frame.size() >= 4 && frame[0] == code && frame[1] == 0xAA && frame[2] == 0x55 && frame[3] == 0;
}

namespace {

// The checksum is the two's complement of the low byte of the sum of count, both address bytes,
// type and data. For the end record, count 0, address 0 and type 1 sum to 1, giving ":00000001FF".
std::string HexRecord(uint8_t type, uint16_t address, const uint8_t *data, std::size_t count) {
  uint32_t sum = count + (address >> 8) + (address & 0xFF) + type;
  char text[16];
  std::snprintf(text, sizeof text, ":%02X%04X%02X", static_cast<unsigned>(count), address, type);
  std::string line = text;
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(text, sizeof text, "%02X", data[i]);
    line += text;
    sum += data[i];
  }
  std::snprintf(text, sizeof text, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
  return line + text;
}

}  // namespace

// upper starts at -1, so the first data record is always preceded by a type 04 record. After that,
// a new one is emitted only when the upper 16 address bits change, and it carries over from one
// segment to the next. Data records hold at most 16 bytes. For 0x20 bytes at 0x1FFF0 the output
// is: 04 with 0x0001, 16 bytes at 0xFFF0, 04 with 0x0002, 16 bytes at 0x0000.
std::string IntelHexText(const std::vector<HexSegment> &segments) {
  std::string text;
  int64_t upper = -1;
  for (const HexSegment &segment : segments) {
    for (std::size_t at = 0; at < segment.bytes.size();) {
      const uint32_t address = segment.address + static_cast<uint32_t>(at);
      if (static_cast<int64_t>(address >> 16) != upper) {
        upper = address >> 16;
        const uint8_t high[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
        text += HexRecord(0x04, 0, high, 2);
      }
      // A record never crosses a 64 KiB boundary.
      const std::size_t room = 0x10000 - (address & 0xFFFF);
      const std::size_t count = std::min<std::size_t>({16, segment.bytes.size() - at, room});
      text += HexRecord(0x00, static_cast<uint16_t>(address), segment.bytes.data() + at, count);
      at += count;
    }
  }
  return text + HexRecord(0x01, 0, nullptr, 0);
}

// The process ID and a per-process counter keep names apart between processes and between files of
// one process. The temporary stream is closed at the end of the statement, so the file is complete
// before Path() is used.
TempFile::TempFile(const std::string &suffix, const std::string &contents) {
  static int counter = 0;
  path_ = (std::filesystem::temp_directory_path() /
           ("kvn-tolv-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + suffix))
              .string();
  std::ofstream(path_, std::ios::binary) << contents;
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
TempFile::~TempFile() {
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

// Negative when b is earlier than a.
double MsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// One line per journal entry. Repeats that the emulator merged into one entry get " xN", for
// example "set data x4096", and a failed step ends in " FAILED".
std::string JournalText(const std::vector<sim::TolvJournalEntry> &journal) {
  std::string text;
  for (const sim::TolvJournalEntry &entry : journal) {
    text += entry.read ? "get " : "set ";
    text += sim::TolvStepName(entry.step);
    if (entry.count > 1) text += " x" + std::to_string(entry.count);
    if (entry.failed) text += " FAILED";
    text += "\n";
  }
  return text;
}

// Ends every step with a newline, so the result matches JournalText exactly, including the
// trailing newline.
std::string StepsText(std::initializer_list<const char *> steps) {
  std::string text;
  for (const char *step : steps) text += std::string(step) + "\n";
  return text;
}

}  // namespace kvn::test
