// Test rig for whole programming jobs: emulated products (model "product",
// a Tolv or an 8-bit chip) behind real hidraw nodes, one testbed per rig,
// and a host that drives the library through its exported functions, as an
// application would.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kvn_product.h"
#include "product_model.h"
#include "testbed.h"
#include "vrel_product_model.h"

namespace kvn::test {

using Clock = std::chrono::steady_clock;
using sim::ReportRecord;

// One emulated product of the rig.
struct RigProduct {
  sim::Product *product = nullptr;
  sim::DeviceModel *model = nullptr;  // owned by the testbed

  sim::Node &Node() const { return product->Interface(0); }
  // The product's microcontroller: Tolv() for a Tolv chip, Vrel() for an
  // 8-bit one (asking for the other kind aborts the test program).
  const sim::TolvBootloader &Tolv() const;
  const sim::VrelBootloader &Vrel() const;
  std::vector<ReportRecord> Reports() const { return Node().Reports(); }
};

// How the host loads the image: the first that is set of hexPath, vrelPath,
// vrelImage, else binImage.
struct JobRequest {
  std::string chip = "Tolv-01";
  std::vector<uint8_t> binImage;   // KvnISP_LoadBinBuffer
  std::string hexPath;             // KvnISP_LoadHexFileData
  std::string vrelPath;            // KvnISP_LoadVrelFileData
  std::vector<uint8_t> vrelImage;  // KvnISP_LoadBuffer (header and program memory)
  uint32_t securityLevel = 0;
  uint32_t deviceMask = 1;
  bool resetAfterProgram = true;
  uint16_t vendorId = KVN_DEVICE_VENDOR_ID;
  uint16_t productId = KVN_DEVICE_PRODUCT_ID;
  bool sampleProgress = false;  // a second host thread polls the getters throughout
};

// What a polling host saw at one moment.
struct ProgressSample {
  int32_t progress;
  bool finished;
  uint16_t code;  // read after the flag
};

struct JobOutcome {
  int32_t startResult = -1;
  uint16_t code = 0xFFFF;
  Clock::time_point started;      // just before KvnISP_StartISP
  Clock::time_point finishedSeen; // the first poll that saw the flag
  std::vector<ProgressSample> samples;
};

class ProductRig {
 public:
  ProductRig();
  ~ProductRig();

  bool Ok() const { return bed_.Ok(); }
  const std::string &Error() const { return bed_.Error(); }

  // Plugs in a product (model "product" options, e.g. {{"chip","Tolv-05"}}),
  // with the report length its chip speaks. Its ids are the user
  // firmware's, or the boot loader's for mode=boot. A non-empty flash is
  // what the chip's flash holds at power-on.
  RigProduct Add(const sim::ModelOptions &options, const std::vector<uint8_t> &flash = {});
  // As Add, under other USB ids.
  RigProduct AddWithIds(const sim::ModelOptions &options, uint16_t vendorId, uint16_t productId);

  // Sets up the library through the exports, starts the job and polls until
  // it finishes (at most timeout).
  JobOutcome Run(const JobRequest &request, std::chrono::seconds timeout = std::chrono::seconds(60));

  // Run in two halves, for hosts that do something else while the job runs:
  // Start returns once KvnISP_StartISP has (outcome.startResult), Finish
  // polls for the end of a started job.
  JobOutcome Start(const JobRequest &request);
  void Finish(const JobRequest &request, JobOutcome &outcome,
              std::chrono::seconds timeout = std::chrono::seconds(60));

  sim::Testbed &Bed() { return bed_; }

 private:
  sim::Testbed bed_;
};

// The reports of a job that fault and unplug tests visit, by number (from 1,
// sets and gets counted together, as FaultPlan counts them): every command
// report and the first, middle and last data report. The data phase is the
// longest run of set-features; where the device answers every data report
// (the polled boot loader) there is no such run, and it is the longest run
// of set-features each followed by one to three gets, whose samples are
// the data report and the first read after it. Every other report is a
// command report or its answer: those before the data phase are the head,
// those after it the tail.
struct SampledReports {
  std::vector<uint32_t> commands;
  std::vector<uint32_t> data;
  uint32_t dataStart = 0;  // the numbers of the data phase: dataStart .. dataEnd - 1
  uint32_t dataEnd = 0;
};
SampledReports SampleReports(const std::vector<ReportRecord> &records);

// The set-feature reports of a node (report id stripped), in order.
std::vector<std::vector<uint8_t>> SentFrames(const std::vector<ReportRecord> &records);

// The data of a record without its report id byte.
std::vector<uint8_t> DataOf(const ReportRecord &record);

// A frame of 64 bytes: the given leading bytes, then zeros.
std::vector<uint8_t> Padded(std::initializer_list<uint8_t> bytes);

// An image of pseudo-random bytes (seeded), none of them 0xFF.
std::vector<uint8_t> PatternImage(std::size_t bytes, uint32_t seed);

// A Vrel image of an 8-bit chip as its maker ships it: a 256-byte header
// naming the chip, then the whole program memory: the boot loader's own
// first bytes as the emulated chip has them (an image verifies only when it
// carries them), pattern bytes (never 0xFF), the firmware version at the
// layout's version address and the code option block at its address.
struct VrelImageRecipe {
  std::string chip;
  uint8_t variant = 0;
  // The device's by default: the chip's two id bytes, 0, the variant.
  std::optional<std::array<uint8_t, 4>> version;
  // Unprotected, the crystal bits set: what the emulated chips carry in
  // byte 6 at power-on; the other bytes differ from theirs.
  std::array<uint8_t, 8> codeOption{0xC3, 0x5A, 0x01, 0x02, 0x03, 0x04, 0xFF, 0x05};
  uint32_t seed = 1;
};
inline constexpr std::size_t kVrelHeaderBytes = 256;
std::vector<uint8_t> VrelImage(const VrelImageRecipe &recipe);

// Vrel-01's program memory, as an Intel HEX or binary image gives it: the
// boot loader's own first bytes, pattern bytes, the version (the chip's id,
// 0, 0) at byte 0x3404 and, in the last 32 bytes, the code option block
// (bit 0 of its last byte set, which the delivered chip has clear).
std::vector<uint8_t> OptionBlockImage();

// Intel HEX text of the segments (address, bytes): 16-byte data records,
// extended linear address records where the upper address changes, and the
// end record.
struct HexSegment {
  uint32_t address;
  std::vector<uint8_t> bytes;
};
std::string IntelHexText(const std::vector<HexSegment> &segments);

// A file in the temporary folder that is removed with the object.
class TempFile {
 public:
  TempFile(const std::string &suffix, const std::string &contents);
  ~TempFile();
  const std::string &Path() const { return path_; }

 private:
  std::string path_;
};

// Milliseconds from a to b.
double MsBetween(Clock::time_point a, Clock::time_point b);

// True when frame starts with the header code AA 55 00.
bool IsCommand(const std::vector<uint8_t> &frame, uint8_t code);

// The boot loader's journal as text, one entry per line, e.g. "set data x4096".
std::string JournalText(const std::vector<sim::TolvJournalEntry> &journal);
std::string JournalText(const std::vector<sim::VrelJournalEntry> &journal);

// The last line of a journal text, without its newline.
std::string LastLine(const std::string &text);

// Progress as a polling host saw it, repeats dropped and cut into runs that
// each start where the value fell (a previous job's value before the first
// 0 is dropped). A program procedure shows an erase run and a program run.
std::vector<std::vector<int32_t>> ProgressRuns(const std::vector<ProgressSample> &samples);

// The journal as text, from steps written as "set entry", "get version", ...
std::string StepsText(std::initializer_list<const char *> steps);

}  // namespace kvn::test
