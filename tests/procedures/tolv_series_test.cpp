// The other Tolv chips end to end through the exports: what each sends in
// which order, the security words it writes, its pauses, and the progress a
// polling host sees.
#include <gtest/gtest.h>

#include <algorithm>

#include "product_rig.h"

namespace kvn::test {
namespace {

using Word = std::array<uint8_t, 4>;

// Copies frame[from, to); to must not exceed the frame size.
std::vector<uint8_t> Bytes(const std::vector<uint8_t> &frame, std::size_t from, std::size_t to) {
  return {frame.begin() + from, frame.begin() + to};
}

// Set-feature records of one kind of command, in order.
std::vector<ReportRecord> CommandRecords(const std::vector<ReportRecord> &records, uint8_t code) {
  std::vector<ReportRecord> found;
  for (const ReportRecord &r : records) {
    // DataOf strips the first byte, so the command header is checked at offset 0 of the frame.
    if (r.kind == ReportRecord::Kind::SetFeature && IsCommand(DataOf(r), code)) found.push_back(r);
  }
  return found;
}

// The smallest pause between consecutive data reports, and the pause from
// the Enable Program answer to the first of them.
struct DataPacing {
  // Stays 1e9 when fewer than two data reports were found.
  double minGapMs = 1e9;
  // Stays 0 when no 0x05 command is followed by two more records.
  double settleMs = 0;
  std::size_t reports = 0;
};

// Finds the first 0x05 command and takes the next record as its answer and the one after as the
// first data report. It then counts set-feature records until the first read, which is the verify.
// For Tolv-03 that count is 1024.
DataPacing PacingOf(const std::vector<ReportRecord> &records) {
  DataPacing pacing;
  std::size_t i = 0;
  while (i < records.size() && !(records[i].kind == ReportRecord::Kind::SetFeature &&
                                 IsCommand(DataOf(records[i]), 0x05)))
    ++i;
  // Both records after the 0x05 command must exist.
  if (i + 2 >= records.size()) return pacing;
  const std::size_t answer = i + 1, first = i + 2;
  pacing.settleMs = MsBetween(records[answer].time, records[first].time);
  for (std::size_t k = first; k < records.size() && records[k].kind == ReportRecord::Kind::SetFeature; ++k) {
    ++pacing.reports;
    if (k > first) pacing.minGapMs = std::min(pacing.minGapMs, MsBetween(records[k - 1].time, records[k].time));
  }
  return pacing;
}

JobRequest RequestFor(const char *chip, std::vector<uint8_t> image, uint32_t level) {
  JobRequest request;
  request.chip = chip;
  request.binImage = std::move(image);
  request.securityLevel = level;
  return request;
}

TEST(TolvSeriesJob, Tolv03WritesItsCodeOptionFirstAndKeepsTheImagesZeroFill) {
  ProductRig rig;
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  const RigProduct product = rig.Add({{"chip", "Tolv-03"}, {"codeoption", "0xBEEF"}});
  // Half the flash: a Tolv-03 image is filled with 0x00 beyond its data.
  std::vector<uint8_t> image = PatternImage(0x8000, 21);
  // Level 0 is passed, which on Tolv-03 selects the word 0x0000.
  const JobOutcome outcome = rig.Run(RequestFor("Tolv-03", image, 0));
  ASSERT_EQ(outcome.startResult, 0);
  EXPECT_EQ(outcome.code, 0);

  // The flash is 0x10000 bytes, so 0x8000 zeros follow the data, and 0x10000 / 64 gives the 1024
  // data reports.
  image.resize(0x10000, 0x00);
  EXPECT_TRUE(product.Tolv().Flash() == image);
  EXPECT_EQ(JournalText(product.Tolv().Journal()),
            StepsText({"set entry", "set version", "get version", "set option", "set program",
                       "get program", "set data x1024", "get verify", "set return"}));
  // Level 0 on Tolv-03 is security word 0x0000, written by the connect step.
  const std::vector<ReportRecord> option = CommandRecords(product.Reports(), 0x03);
  ASSERT_EQ(option.size(), 1u);
  // 0xBEEF little-endian in bytes 4-5, followed by the level-0 word.
  EXPECT_EQ(Bytes(DataOf(option[0]), 4, 8), (std::vector<uint8_t>{0xEF, 0xBE, 0x00, 0x00}));
  EXPECT_EQ(product.Tolv().CodeOption(), (Word{0xEF, 0xBE, 0x00, 0x00}));

  const DataPacing pacing = PacingOf(product.Reports());
  EXPECT_EQ(pacing.reports, 1024u);
  EXPECT_GE(pacing.settleMs, 20.0) << "20 ms between Enable Program and the data";
  EXPECT_GE(pacing.minGapMs, 8.0) << "Tolv-03 paces its data reports by 8 ms";
}

TEST(TolvSeriesJob, Tolv04WritesTheRequestedLevelAfterVerify) {
  ProductRig rig;
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  const RigProduct product = rig.Add({{"chip", "Tolv-04"}});
  // 0x7800 / 64 = 480 data reports.
  const std::vector<uint8_t> image = PatternImage(0x7800, 22);
  const JobOutcome outcome = rig.Run(RequestFor("Tolv-04", image, 2));
  ASSERT_EQ(outcome.startResult, 0);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_TRUE(product.Tolv().Flash() == image);
  EXPECT_EQ(JournalText(product.Tolv().Journal()),
            StepsText({"set entry", "set version", "get version", "set program", "get program",
                       "set data x480", "get verify", "set option", "set return"}));
  // No codeoption is given, yet the product's word reads 0x1234 (bytes 0x34, 0x12), followed by A5
  // A5 for level 2.
  EXPECT_EQ(product.Tolv().CodeOption(), (Word{0x34, 0x12, 0xA5, 0xA5}));
  const DataPacing pacing = PacingOf(product.Reports());
  EXPECT_GE(pacing.settleMs, 20.0);
  EXPECT_GE(pacing.minGapMs, 8.0);
}

TEST(TolvSeriesJob, Tolv04AlreadyAtTheRequestedLevelGetsNoCodeOptionCommand) {
  ProductRig rig;
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  const RigProduct product = rig.Add({{"chip", "Tolv-04"}, {"security", "0x5A5A"}});
  const std::vector<uint8_t> image = PatternImage(0x7800, 23);
  // The product is already at 0x5A5A, the word level 1 selects, so the journal has no set option.
  const JobOutcome outcome = rig.Run(RequestFor("Tolv-04", image, 1));
  ASSERT_EQ(outcome.startResult, 0);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_TRUE(product.Tolv().Flash() == image);
  EXPECT_EQ(JournalText(product.Tolv().Journal()),
            StepsText({"set entry", "set version", "get version", "set program", "get program",
                       "set data x480", "get verify", "set return"}));
  EXPECT_EQ(product.Tolv().CodeOption(), (Word{0x34, 0x12, 0x5A, 0x5A}));
}

TEST(TolvSeriesJob, Tolv07ErasesWaitsAndShowsTwoProgressRunsToAPollingHost) {
  ProductRig rig;
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  const RigProduct product = rig.Add({{"chip", "Tolv-07"}});
  // 0x10000 / 64 = 1024 data reports.
  const std::vector<uint8_t> image = PatternImage(0x10000, 24);
  JobRequest request = RequestFor("Tolv-07", image, 3);
  request.sampleProgress = true;
  const JobOutcome outcome = rig.Run(request);
  ASSERT_EQ(outcome.startResult, 0);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_TRUE(product.Tolv().Flash() == image);
  EXPECT_EQ(JournalText(product.Tolv().Journal()),
            StepsText({"set entry", "set version", "get version", "set option-erase", "set erase",
                       "get blank", "set program", "get program", "set data x1024", "get verify",
                       "set option", "set return"}));
  // Level 3 on Tolv-07 is CS3, written after verify.
  EXPECT_EQ(product.Tolv().CodeOption(), (Word{0x34, 0x12, 0xAA, 0x55}));

  // Erase: 100 progress steps of two 11 ms waits before the blank check.
  const std::vector<ReportRecord> records = product.Reports();
  const auto erase = std::find_if(records.begin(), records.end(), [](const ReportRecord &r) {
    return r.kind == ReportRecord::Kind::SetFeature && IsCommand(DataOf(r), 0x04);
  });
  ASSERT_NE(erase, records.end());
  ASSERT_NE(erase + 1, records.end());
  // 100 × 2 × 11 ms = 2200 ms between the erase command and the blank-check read that follows it.
  EXPECT_GE(MsBetween(erase->time, (erase + 1)->time), 2200.0);

  // Progress: 0 up to 100 over the erase, 0 again, up to 100 over the data.
  const std::vector<ProgressSample> &samples = outcome.samples;
  ASSERT_FALSE(samples.empty());
  // Only the last sample may be finished, and every sample before it must carry code 0.
  for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
    ASSERT_FALSE(samples[i].finished) << "only the last sample may see the end";
    ASSERT_EQ(samples[i].code, 0) << "no code while a good job runs";
  }
  EXPECT_TRUE(samples.back().finished);
  EXPECT_EQ(samples.back().code, 0);
  for (const ProgressSample &s : samples) ASSERT_TRUE(s.progress >= 0 && s.progress <= 100) << s.progress;
  const std::vector<std::vector<int32_t>> runs = ProgressRuns(samples);
  ASSERT_EQ(runs.size(), 2u) << "an erase run and a program run";
  for (const std::vector<int32_t> &run : runs) {
    EXPECT_EQ(run.front(), 0);
    EXPECT_EQ(run.back(), 100);
    // Relies on the 200 µs polling that sampleProgress selects in Finish.
    EXPECT_GE(run.size(), 50u) << "the poller should see the percentage climb";
  }
  EXPECT_EQ(samples.back().progress, 100);
}

// Two jobs on one product in one library session: the engine's long frame
// keeps the bytes no command writes, from one job to the next.
TEST(TolvSeriesJob, LongFrameBytesCarryOverFromTheLastCommandOfTheJobBefore) {
  ProductRig rig;
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  const RigProduct product = rig.Add({{"chip", "Tolv-05"}, {"codeoption", "0x9876"}});
  const std::vector<uint8_t> first = PatternImage(0x4000, 25), second = PatternImage(0x4000, 26);
  const JobOutcome one = rig.Run(RequestFor("Tolv-05", first, 1));
  ASSERT_EQ(one.startResult, 0);
  ASSERT_EQ(one.code, 0);
  // The 0x03 written after verify is the first job's last long frame; the 0x07 that follows is
  // sent zero-padded, so the bytes it leaves out carry over from this 0x03.
  const std::vector<uint8_t> lastOfFirst = DataOf(CommandRecords(product.Reports(), 0x03).back());
  // 0x9876 little-endian, then 5A 5A for level 1.
  EXPECT_EQ(Bytes(lastOfFirst, 4, 8), (std::vector<uint8_t>{0x76, 0x98, 0x5A, 0x5A}));
  // The second job's frames then start at its own boot entry, so sent[0] below is that entry.
  product.Node().ClearReports();

  const JobOutcome two = rig.Run(RequestFor("Tolv-05", second, 2));
  ASSERT_EQ(two.startResult, 0);
  EXPECT_EQ(two.code, 0);
  EXPECT_TRUE(product.Tolv().Flash() == second);
  EXPECT_EQ(product.Tolv().CodeOption(), (Word{0x76, 0x98, 0xA5, 0xA5}));

  const std::vector<std::vector<uint8_t>> sent = SentFrames(product.Reports());
  ASSERT_GE(sent.size(), 4u);
  const std::vector<uint8_t> &version = sent[1], &optionErase = sent[2], &erase = sent[3];
  ASSERT_TRUE(IsCommand(version, 0x01));
  EXPECT_EQ(Bytes(version, 4, 64), Bytes(lastOfFirst, 4, 64)) << "0x01 writes only its header";
  ASSERT_TRUE(IsCommand(optionErase, 0x02));
  // The code option in bytes 4-5, then four zero bytes, as in the Tolv-01 option-erase frame.
  EXPECT_EQ(Bytes(optionErase, 4, 10), (std::vector<uint8_t>{0x76, 0x98, 0, 0, 0, 0}));
  EXPECT_EQ(Bytes(optionErase, 10, 64), Bytes(lastOfFirst, 10, 64));
  ASSERT_TRUE(IsCommand(erase, 0x04));
  // Bytes 4-7 zero, then 0x0010 little-endian in bytes 8-9.
  EXPECT_EQ(Bytes(erase, 4, 10), (std::vector<uint8_t>{0, 0, 0, 0, 0x10, 0x00}));
  EXPECT_EQ(sent.back(), Padded({0x07, 0xAA, 0x55, 0x00}));
}

// A host's second attempt finds the product already in its boot loader; with
// the reset flag cleared it is left there.
TEST(TolvSeriesJob, ProductAlreadyInItsBootLoaderWithoutResetStaysThere) {
  ProductRig rig;
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  const RigProduct product = rig.Add({{"chip", "Tolv-05"}, {"mode", "boot"}});
  const std::vector<uint8_t> image = PatternImage(0x4000, 27);
  JobRequest request = RequestFor("Tolv-05", image, 0);
  // Add gave this product the boot IDs because of mode=boot, so the request must search for them.
  request.vendorId = KVN_BOOT_VENDOR_ID;
  request.productId = KVN_BOOT_PRODUCT_ID;
  request.resetAfterProgram = false;
  const JobOutcome outcome = rig.Run(request);
  ASSERT_EQ(outcome.startResult, 0);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_TRUE(product.Tolv().Flash() == image);
  EXPECT_TRUE(product.Tolv().InBootLoader());
  EXPECT_TRUE(CommandRecords(product.Reports(), 0x07).empty()) << "no Return User Mode without the reset flag";
}

// The security word that goes to the device for each level, per chip column.
// Tolv-01/02 and Tolv-03 write it before programming, so a fault right after
// ends those runs early; Tolv-05 writes it after verify.
struct SecurityCase {
  // The chip name, also used to build the parameter's test name.
  const char *chip;
  uint32_t level;
  const char *fault;
  // 0 for rows without a fault, which run to the end.
  uint16_t code;
  // Expected in bytes 6-7 of the 0x03 frame, low byte first; for example 0x55AA on Tolv-03 appears
  // as AA 55.
  uint16_t word;
};

void PrintTo(const SecurityCase &c, std::ostream *os) { *os << c.chip << " level " << c.level; }

class TolvSecurityWord : public ::testing::TestWithParam<SecurityCase> {};

// The fault ends early-writing chips right after their option write, so exactly one 0x03 frame is
// sent whichever column the chip is in.
TEST_P(TolvSecurityWord, LevelChoosesTheWordInTheCodeOption) {
  const SecurityCase &c = GetParam();
  ProductRig rig;
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  sim::ModelOptions options{{"chip", c.chip}, {"codeoption", "0x4321"}};
  if (*c.fault != '\0') options["fault"] = c.fault;
  const RigProduct product = rig.Add(options);
  const JobOutcome outcome =
      rig.Run(RequestFor(c.chip, PatternImage(product.Tolv().Chip().flashBytes, 28), c.level));
  ASSERT_EQ(outcome.startResult, 0);
  EXPECT_EQ(outcome.code, c.code);
  const std::vector<ReportRecord> option = CommandRecords(product.Reports(), 0x03);
  ASSERT_EQ(option.size(), 1u);
  // Code option 0x4321 appears as 0x21, 0x43, followed by the level's word.
  EXPECT_EQ(Bytes(DataOf(option[0]), 4, 8),
            (std::vector<uint8_t>{0x21, 0x43, static_cast<uint8_t>(c.word), static_cast<uint8_t>(c.word >> 8)}));
}

INSTANTIATE_TEST_SUITE_P(
    Levels, TolvSecurityWord,
    ::testing::Values(SecurityCase{"Tolv-01", 0, "fail-write:erase", 30, 0xFFFF},
                      SecurityCase{"Tolv-01", 1, "fail-write:erase", 30, 0x5A5A},
                      SecurityCase{"Tolv-01", 2, "fail-write:erase", 30, 0xA5A5},
                      SecurityCase{"Tolv-01", 3, "fail-write:erase", 30, 0xC3C3},
                      SecurityCase{"Tolv-02", 3, "fail-write:erase", 30, 0xC3C3},
                      SecurityCase{"Tolv-03", 0, "nak:program", 20, 0x0000},
                      SecurityCase{"Tolv-03", 1, "nak:program", 20, 0x5A5A},
                      SecurityCase{"Tolv-03", 2, "nak:program", 20, 0xA5A5},
                      SecurityCase{"Tolv-03", 3, "nak:program", 20, 0x55AA},
                      SecurityCase{"Tolv-05", 0, "", 0, 0xFFFF},
                      SecurityCase{"Tolv-06", 1, "", 0, 0x5A5A}),
    [](const ::testing::TestParamInfo<SecurityCase> &info) {
      std::string name = std::string(info.param.chip) + "_level" + std::to_string(info.param.level);
      // gtest test names may hold only letters, digits and underscores, so "Tolv-01" level 0
      // becomes Tolv_01_level0.
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

}  // namespace
}  // namespace kvn::test
