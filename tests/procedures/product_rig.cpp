/*
 * Drives whole programming jobs through the library's exported functions against emulated products
 * plugged into a testbed, and gives tests helpers to build images and read back what was sent. Add
 * and AddWithIds build a device model with MakeModel and plug it in through Plug, which hands
 * ownership to the testbed. Start configures the library and starts the job, Finish polls the
 * getters until the finished flag is seen or a deadline passes, and Run chains the two, so Finish
 * needs a job that Start began. SampleReports picks, from a node's record list, the report numbers
 * that fault tests visit. The remaining helpers build pattern, Vrel and Intel HEX images,
 * temporary files, and journal or progress text.
 */
#include "product_rig.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "chip_catalogue.h"
#include "kvn_isp.h"
#include "vrel_chips.h"

namespace kvn::test {
namespace {

// Only a "mode" option equal to "boot" selects the boot loader's product id; a missing mode or any
// other value gives the device product id.
uint16_t ProductIdFor(const sim::ModelOptions &options) {
  const auto mode = options.find("mode");
  return mode != options.end() && mode->second == "boot" ? KVN_BOOT_PRODUCT_ID : KVN_DEVICE_PRODUCT_ID;
}

// The first non-empty of hexPath, vrelPath and vrelImage decides the loader; otherwise binImage is
// loaded even when it is empty, with size 0. A nonzero loader result counts as success.
bool LoadImage(const JobRequest &request) {
  if (!request.hexPath.empty()) return KvnISP_LoadHexFileData(request.hexPath.c_str()) != 0;
  if (!request.vrelPath.empty()) return KvnISP_LoadVrelFileData(request.vrelPath.c_str()) != 0;
  if (!request.vrelImage.empty())
    return KvnISP_LoadBuffer(request.vrelImage.data(), static_cast<uint32_t>(request.vrelImage.size())) != 0;
  return KvnISP_LoadBinBuffer(request.binImage.data(), static_cast<uint32_t>(request.binImage.size())) != 0;
}

template <typename Model>
const Model &ModelAs(sim::DeviceModel *model) {
  const auto *typed = dynamic_cast<const Model *>(model);
  // The result is a reference, so a mismatch has nothing to return and aborts the program. A null
  // model also casts to null and aborts.
  if (typed == nullptr) std::abort();  // the test asked for the other chip kind
  return *typed;
}

// The code is read after the flag, so a sample that saw the flag set carries a code read after the
// job finished; Finish takes that code as the outcome.
ProgressSample Sample() {
  ProgressSample sample{};
  sample.progress = KvnISP_GetISPProcessPos();
  sample.finished = KvnISP_IsWorkFinished() != 0;
  sample.code = KvnISP_GetLastErrorCode();
  return sample;
}

}  // namespace

const sim::TolvBootloader &RigProduct::Tolv() const { return ModelAs<sim::ProductModel>(model).Chip(); }
const sim::VrelBootloader &RigProduct::Vrel() const { return ModelAs<sim::VrelProductModel>(model).Chip(); }

ProductRig::ProductRig() = default;
ProductRig::~ProductRig() = default;

namespace {

// The model of options; a non-empty flash replaces its chip's power-on flash.
std::unique_ptr<sim::DeviceModel> MakeModel(const sim::ModelOptions &options, const std::vector<uint8_t> &flash,
                                            std::string &error) {
  // Empty flash defers to MakeProductModel. Otherwise the "chip" option selects a Vrel
  // configuration when FindVrelChip knows the name, and a Tolv configuration when it does not. A
  // parse failure returns null with error filled by the parser.
  if (flash.empty()) return sim::MakeProductModel(options, error);
  const auto chip = options.find("chip");
  if (chip != options.end() && sim::FindVrelChip(chip->second) != nullptr) {
    sim::VrelConfig config;
    if (!sim::ParseVrelProductOptions(options, config, error)) return nullptr;
    config.initialFlash = flash;
    return std::make_unique<sim::VrelProductModel>(std::move(config));
  }
  sim::TolvConfig config;
  if (!sim::ParseProductOptions(options, config, error)) return nullptr;
  config.initialFlash = flash;
  return std::make_unique<sim::ProductModel>(std::move(config));
}

}  // namespace

namespace {

RigProduct Plug(sim::Testbed &bed, const sim::ModelOptions &options, const std::vector<uint8_t> &flash,
                uint16_t vendorId, uint16_t productId) {
  std::string error;
  std::unique_ptr<sim::DeviceModel> model = MakeModel(options, flash, error);
  EXPECT_NE(model, nullptr) << error;
  // A failed model is only a non-fatal expectation, so the caller gets a RigProduct with both
  // pointers null and must check them.
  if (model == nullptr) return {};
  // The raw pointer is taken before the model is moved into the interface spec; the testbed then
  // owns the model.
  sim::DeviceModel *product = model.get();
  sim::ProductSpec def;
  def.vendorId = vendorId;
  def.productId = productId;
  def.interfaces.push_back(sim::InterfaceSpec::Of(sim::ProductReportKind(options), std::move(model)));
  sim::Product *plugged = bed.AddProduct(std::move(def), error);
  EXPECT_NE(plugged, nullptr) << error;
  // The model pointer is returned only when AddProduct succeeded, so a null model signals either
  // failure.
  return {plugged, plugged != nullptr ? product : nullptr};
}

}  // namespace

RigProduct ProductRig::Add(const sim::ModelOptions &options, const std::vector<uint8_t> &flash) {
  const uint16_t productId = ProductIdFor(options);
  // The vendor id follows the product id: the boot product id gets the boot vendor id, and any
  // other id gets the device vendor id.
  const uint16_t vendorId = productId == KVN_BOOT_PRODUCT_ID ? KVN_BOOT_VENDOR_ID : KVN_DEVICE_VENDOR_ID;
  return Plug(bed_, options, flash, vendorId, productId);
}

RigProduct ProductRig::AddWithIds(const sim::ModelOptions &options, uint16_t vendorId, uint16_t productId) {
  // An empty flash keeps the chip's own power-on flash.
  return Plug(bed_, options, {}, vendorId, productId);
}

JobOutcome ProductRig::Run(const JobRequest &request, std::chrono::seconds timeout) {
  JobOutcome outcome = Start(request);
  // When the start fails, Finish is skipped; outcome.code already holds the code that Start read.
  if (outcome.startResult == 0) Finish(request, outcome, timeout);
  return outcome;
}

JobOutcome ProductRig::Start(const JobRequest &request) {
  JobOutcome outcome;
  // Each setter is checked with EXPECT_TRUE, so a rejected setting fails the test but the job is
  // still started; the reset flag's result is not checked.
  EXPECT_TRUE(KvnISP_SetPassword(KVN_ISP_PASSWORD));
  EXPECT_TRUE(KvnISP_SetChipName(request.chip.c_str()));
  EXPECT_TRUE(KvnISP_SetVendorID(request.vendorId));
  EXPECT_TRUE(KvnISP_SetProductID(request.productId));
  EXPECT_TRUE(KvnISP_SetCodeSecurity(request.securityLevel));
  KvnISP_SetResetFlag(request.resetAfterProgram ? 1 : 0);
  EXPECT_TRUE(LoadImage(request));
  EXPECT_TRUE(KvnISP_SetDevNum(request.deviceMask));

  // started is taken before KvnISP_StartISP, so MsBetween(started, finishedSeen) includes the
  // start call itself.
  outcome.started = Clock::now();
  outcome.startResult = KvnISP_StartISP();
  if (outcome.startResult != 0) outcome.code = KvnISP_GetLastErrorCode();
  return outcome;
}

void ProductRig::Finish(const JobRequest &request, JobOutcome &outcome, std::chrono::seconds timeout) {
  // The timeout is measured from entry. A sample is taken before the deadline check, so a job
  // whose flag appears by that last poll still counts as finished.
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
      // On timeout outcome.code keeps its earlier value, 0xFFFF by default.
      ADD_FAILURE() << "job did not finish within " << timeout.count() << " s";
      break;
    }
    // Polling runs every 200 µs when samples are kept and every 2 ms otherwise.
    std::this_thread::sleep_for(std::chrono::microseconds(request.sampleProgress ? 200 : 2000));
  }
}

namespace {

using Kind = ReportRecord::Kind;

// A run of records: where it starts, how many records, how many data reports.
struct Run {
  std::size_t start = 0;
  std::size_t length = 0;
  // Counts set-features only; for a LongestSetRun result it equals length.
  std::size_t reports = 0;
};

// Scans maximal runs of consecutive set-features; the strict comparison keeps the earliest run
// among equal lengths. For S S G S S S the result is {3, 3, 3}.
Run LongestSetRun(const std::vector<ReportRecord> &records) {
  Run longest;
  for (std::size_t i = 0; i < records.size();) {
    std::size_t j = i;
    while (j < records.size() && records[j].kind == Kind::SetFeature) ++j;
    if (j - i > longest.length) longest = {i, j - i, j - i};
    i = j == i ? i + 1 : j;
  }
  return longest;
}

// Set-features each answered by one to three gets, as many in a row as possible.
Run LongestAnsweredRun(const std::vector<ReportRecord> &records) {
  Run longest;
  for (std::size_t i = 0; i < records.size();) {
    std::size_t j = i, reports = 0;
    while (j < records.size() && records[j].kind == Kind::SetFeature) {
      std::size_t gets = 0;
      while (j + 1 + gets < records.size() && records[j + 1 + gets].kind == Kind::GetFeature && gets < 3) ++gets;
      // A set with no get right after it ends the chain. For S G G S G S S the first set takes 2
      // gets, the second takes 1, and the third has none, giving {0, 5, 2}.
      if (gets == 0) break;
      j += 1 + gets;
      ++reports;
    }
    if (reports > longest.reports) longest = {i, j - i, reports};
    i = j == i ? i + 1 : j;
  }
  return longest;
}

// Fewer set-features in a row than this means the device answers each data report, so the answered
// search is used instead.
constexpr std::size_t kLeastDataReports = 8;

}  // namespace

SampledReports SampleReports(const std::vector<ReportRecord> &records) {
  Run run = LongestSetRun(records);
  const bool answered = run.reports < kLeastDataReports;
  if (answered) run = LongestAnsweredRun(records);
  SampledReports sampled;
  // Record numbers count from 1: a run {3, 3, 3} gives dataStart 4 and dataEnd 7.
  sampled.dataStart = static_cast<uint32_t>(run.start + 1);
  sampled.dataEnd = static_cast<uint32_t>(run.start + run.length + 1);
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Every record outside the run counts as a command report, including gets that answer
    // commands.
    if (i < run.start || i >= run.start + run.length) sampled.commands.push_back(static_cast<uint32_t>(i + 1));
  }
  // A run of length 0 returns here, before reports could be indexed. A non-empty run always starts
  // with a set-feature, so reports is never empty below.
  if (run.length == 0) return sampled;
  // The data reports of the run, by index.
  std::vector<std::size_t> reports;
  for (std::size_t i = run.start; i < run.start + run.length; ++i) {
    if (records[i].kind == Kind::SetFeature) reports.push_back(i);
  }
  // Takes the first, middle and last reports. With one or two reports the indices repeat, and the
  // check below drops the repeats; reports at indices 3, 4 and 5 give 4, 5 and 6.
  for (std::size_t k : {std::size_t{0}, reports.size() / 2, reports.size() - 1}) {
    const auto number = static_cast<uint32_t>(reports[k] + 1);
    if (!sampled.data.empty() && sampled.data.back() >= number) continue;
    sampled.data.push_back(number);
    // In an answered run the record after a set-feature is always a get.
    if (answered) sampled.data.push_back(number + 1);  // the first read of its answer
  }
  return sampled;
}

std::vector<uint8_t> DataOf(const ReportRecord &record) {
  if (record.bytes.empty()) return {};
  // Drops the leading report id byte; an empty record gives an empty result.
  return std::vector<uint8_t>(record.bytes.begin() + 1, record.bytes.end());
}

std::vector<std::vector<uint8_t>> SentFrames(const std::vector<ReportRecord> &records) {
  std::vector<std::vector<uint8_t>> frames;
  for (const ReportRecord &record : records) {
    if (record.kind == ReportRecord::Kind::SetFeature) frames.push_back(DataOf(record));
  }
  return frames;
}

std::vector<uint8_t> Padded(std::initializer_list<uint8_t> bytes) {
  std::vector<uint8_t> frame(bytes);
  // A list longer than 64 bytes is cut to 64.
  frame.resize(64, 0);
  return frame;
}

std::vector<uint8_t> PatternImage(std::size_t bytes, uint32_t seed) {
  std::vector<uint8_t> image(bytes);
  // The same seed always yields the same bytes.
  uint32_t state = seed * 2654435761u + 1;
  for (uint8_t &b : image) {
    // Each byte takes bits 16 and up of the advanced state modulo 0xFF, giving the range 0 to 254.
    state = state * 1103515245u + 12345u;
    b = static_cast<uint8_t>((state >> 16) % 0xFF);  // never 0xFF: every byte changes erased flash
  }
  return image;
}

std::vector<uint8_t> VrelImage(const VrelImageRecipe &recipe) {
  // An unknown chip falls back to catalogue row 0; the variant offsets into that row's layouts.
  const int32_t record = catalogue::LookupChipRow(recipe.chip).value_or(0);
  const catalogue::ChipLayout &layout =
      catalogue::kChipLayouts[catalogue::kChipRecords[static_cast<std::size_t>(record)].layoutBase + recipe.variant];
  const sim::VrelChip *chip = sim::FindVrelChip(recipe.chip);
  EXPECT_NE(chip, nullptr) << recipe.chip;
  std::vector<uint8_t> image(kVrelHeaderBytes, 0);
  std::copy(recipe.chip.begin(), recipe.chip.end(), image.begin());
  // Header plus pattern makes the whole image exactly layout.flashBytes long.
  const std::vector<uint8_t> memory = PatternImage(layout.flashBytes - kVrelHeaderBytes, recipe.seed);
  image.insert(image.end(), memory.begin(), memory.end());
  uint8_t *program = image.data() + kVrelHeaderBytes;
  // The boot bytes overwrite the start of the pattern, bounded by the size of the boot array.
  if (chip != nullptr) std::copy_n(chip->boot.begin(), std::min<std::size_t>(chip->bootBytes, chip->boot.size()), program);
  const std::array<uint8_t, 4> version =
      recipe.version.value_or(std::array<uint8_t, 4>{chip != nullptr ? chip->id[0] : uint8_t{0},
                                                   chip != nullptr ? chip->id[1] : uint8_t{0}, 0, recipe.variant});
  // Layout addresses are in words, so they are doubled to get byte offsets: word 0x100 lands at
  // byte 0x200.
  std::copy(version.begin(), version.end(), program + 2 * layout.versionWordAddress);
  std::copy(recipe.codeOption.begin(), recipe.codeOption.end(), program + 2 * layout.codeOptionWordAddress);
  return image;
}

std::vector<uint8_t> OptionBlockImage() {
  const sim::VrelChip *chip = sim::FindVrelChip("Vrel-01");
  EXPECT_NE(chip, nullptr);
  std::vector<uint8_t> program = PatternImage(0x4000, 11);
  if (chip == nullptr) return program;
  std::copy_n(chip->boot.begin(), chip->bootBytes, program.begin());
  const uint8_t version[4] = {chip->id[0], chip->id[1], 0, 0};
  std::copy_n(version, 4, program.begin() + 0x3404);
  // Bytes 0x3FE0 to 0x3FFF become 0xFF before the two bytes below are set, so the last byte stays
  // 0xFF.
  std::fill(program.begin() + 0x3FE0, program.end(), 0xFF);
  program[0x3FFC] = 0x5C;
  program[0x3FFD] = 0xA3;
  return program;
}

bool IsCommand(const std::vector<uint8_t> &frame, uint8_t code) {
  // A frame shorter than 4 bytes is never a command.
  return frame.size() >= 4 && frame[0] == code && frame[1] == 0xAA && frame[2] == 0x55 && frame[3] == 0;
}

namespace {

std::string HexRecord(uint8_t type, uint16_t address, const uint8_t *data, std::size_t count) {
  // The checksum is the two's complement of the byte sum. The end record has count 0, address 0
  // and type 1, so the sum is 1 and the line is ":00000001FF".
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

std::string IntelHexText(const std::vector<HexSegment> &segments) {
  std::string text;
  // Starting at -1 forces an extended linear address record before the first data record, even for
  // address 0.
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
      // A segment at 0xFFF8 with 20 bytes gives 8 bytes at 0xFFF8, then an address record for
      // upper 0x0001, then 12 bytes at 0x0000.
      const std::size_t count = std::min<std::size_t>({16, segment.bytes.size() - at, room});
      text += HexRecord(0x00, static_cast<uint16_t>(address), segment.bytes.data() + at, count);
      at += count;
    }
  }
  return text + HexRecord(0x01, 0, nullptr, 0);
}

TempFile::TempFile(const std::string &suffix, const std::string &contents) {
  static int counter = 0;
  // The process id and a counter keep names distinct across processes and across calls within one
  // process.
  path_ = (std::filesystem::temp_directory_path() /
           ("kvn-rig-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + suffix))
              .string();
  // The temporary stream is closed at the end of this statement, so the file is complete when the
  // constructor returns.
  std::ofstream(path_, std::ios::binary) << contents;
}

TempFile::~TempFile() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when the file is already gone.
  std::filesystem::remove(path_, ec);
}

double MsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

namespace {

std::string JournalLine(bool read, const char *step, uint32_t count, bool failed, bool busy = false) {
  std::string line = read ? "get " : "set ";
  line += step;
  // A count is shown only above 1, so a single step reads e.g. "get version".
  if (count > 1) line += " x" + std::to_string(count);
  if (failed) line += " FAILED";
  if (busy) line += " BUSY";
  return line + "\n";
}

}  // namespace

std::string JournalText(const std::vector<sim::TolvJournalEntry> &journal) {
  std::string text;
  for (const sim::TolvJournalEntry &entry : journal)
    text += JournalLine(entry.read, sim::TolvStepName(entry.step), entry.count, entry.failed);
  return text;
}

std::string JournalText(const std::vector<sim::VrelJournalEntry> &journal) {
  std::string text;
  for (const sim::VrelJournalEntry &entry : journal)
    text += JournalLine(entry.read, sim::VrelStepName(entry.step), entry.count, entry.failed, entry.busy);
  return text;
}

std::string LastLine(const std::string &text) {
  if (text.empty()) return {};
  // Expects text ending in a newline: for "a\nbc\n", end is 4, the earlier newline is at 1, and
  // the result is "bc".
  const std::size_t end = text.size() - 1;  // drop the final newline
  const std::size_t start = end == 0 ? std::string::npos : text.rfind('\n', end - 1);
  const std::size_t from = start == std::string::npos ? 0 : start + 1;
  return text.substr(from, end - from);
}

std::vector<std::vector<int32_t>> ProgressRuns(const std::vector<ProgressSample> &samples) {
  std::vector<int32_t> values;
  for (const ProgressSample &s : samples) {
    // Consecutive repeats are dropped first, so only changes remain.
    if (values.empty() || values.back() != s.progress) values.push_back(s.progress);
  }
  // Drops everything before the first 0; when no sample reached 0, no runs are returned.
  values.erase(values.begin(), std::find(values.begin(), values.end(), 0));
  std::vector<std::vector<int32_t>> runs;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A new run starts wherever the value falls. The samples 100, 0, 40, 100, 0, 60, 100 give [0,
    // 40, 100] and [0, 60, 100]; i - 1 is read only once runs is non-empty, i.e. when i > 0.
    if (runs.empty() || values[i] < values[i - 1]) runs.emplace_back();
    runs.back().push_back(values[i]);
  }
  return runs;
}

std::string StepsText(std::initializer_list<const char *> steps) {
  std::string text;
  // Each step ends with a newline, so the result compares equal to JournalText output.
  for (const char *step : steps) text += std::string(step) + "\n";
  return text;
}

}  // namespace kvn::test
