// One whole job per member of the 8-bit program skeleton, through the
// exports against emulated products on hidraw nodes: the flash against the
// image, the commands on the wire in their order, the code option, and the
// progress that a polling host sees.
#include <gtest/gtest.h>

#include <algorithm>

#include "chip_catalogue.h"
#include "kvn_isp.h"
#include "library_state.h"
#include "product_rig.h"

namespace kvn::test {
namespace {

enum class Load { Block, File };

struct MemberJob {
  const char *name;
  const char *chip;
  uint8_t variant;
  Load load;
  bool setsEncryption;
  bool checksCrystal;     // reads the code option for the crystal question before the erase
  bool crystalDiffers;    // the image's crystal bits differ from the device's: asked, answered Yes
  bool updatesCodeOption;
};

void PrintTo(const MemberJob &c, std::ostream *os) { *os << c.name; }

int g_questions = 0;
int AnswerYes(const char *, const char *, int askYesNo) {
  g_questions += askYesNo;
  return 1;
}

// The boot loader's journal of a good job of the member, as JournalText writes it.
std::string ExpectedJournal(const MemberJob &c, uint32_t blocks) {
  std::string text = StepsText({"set entry", "set version", "get version", "set password", "get password"});
  const std::string optionRead =
      StepsText({"set option-read", "get option-read", "set option-read", "get option-read"});
  if (c.checksCrystal) text += optionRead;
  if (c.setsEncryption) text += StepsText({"set encryption", "get encryption"});
  text += StepsText({"set erase", "get erase", "set blank", "get blank", "set program", "get program"});
  text += "set data x" + std::to_string(blocks) + "\n";
  if (c.updatesCodeOption)
    text += optionRead + StepsText({"set option-write", "get option-write", "set option-write", "get option-write"}) +
            optionRead;
  return text + StepsText({"set verify", "get verify", "set return"});
}

class VrelMemberJob : public ::testing::TestWithParam<MemberJob> {};

TEST_P(VrelMemberJob, ProgramsTheChipAndLeavesItInUserMode) {
  const MemberJob &c = GetParam();
  const int32_t record = *catalogue::LookupChipRow(c.chip);
  const catalogue::ChipLayout &layout =
      catalogue::kChipLayouts[catalogue::kChipRecords[static_cast<std::size_t>(record)].layoutBase + c.variant];
  ProductRig rig;
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  sim::ModelOptions options{{"chip", c.chip}, {"variant", std::to_string(c.variant)}};
  // The 8-byte code option of the members that read it; the others leave
  // the chip's own alone.
  if (c.checksCrystal || c.updatesCodeOption) options["codeoption"] = "A1:B2:FF:FF:FF:FF:DF:FF";
  const RigProduct product = rig.Add(options);
  ASSERT_NE(product.model, nullptr);
  const std::vector<uint8_t> optionBefore = product.Vrel().CodeOption();

  VrelImageRecipe recipe;
  recipe.chip = c.chip;
  recipe.variant = c.variant;
  recipe.codeOption = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, static_cast<uint8_t>(c.crystalDiffers ? 0xCF : 0xDF), 0x88};
  const std::vector<uint8_t> image = VrelImage(recipe);
  const TempFile file(".vrel", std::string(image.begin(), image.end()));
  JobRequest request;
  request.chip = c.chip;
  if (c.load == Load::File) {
    request.vrelPath = file.Path();
  } else {
    request.vrelImage = image;
  }
  request.sampleProgress = true;
  g_questions = 0;
  KvnISP_SetMessageHandler(AnswerYes);
  const JobOutcome outcome = rig.Run(request);
  KvnISP_SetMessageHandler(nullptr);

  ASSERT_EQ(outcome.startResult, 0);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(g_questions, c.crystalDiffers ? 1 : 0);
  EXPECT_FALSE(product.Vrel().InBootLoader());
  const std::vector<uint8_t> flash = product.Vrel().Flash();
  const uint32_t area = layout.checksumBytes;
  ASSERT_GE(flash.size(), area);
  const auto diff = std::mismatch(flash.begin(), flash.begin() + area, image.begin() + kVrelHeaderBytes);
  EXPECT_TRUE(diff.first == flash.begin() + area)
      << "program area differs at 0x" << std::hex << (diff.first - flash.begin());
  EXPECT_EQ(JournalText(product.Vrel().Journal()), ExpectedJournal(c, layout.blockCount));

  // The code option: the image's, with the device's own first two bytes,
  // which the image buffer keeps after the job.
  const std::size_t option = kVrelHeaderBytes + 2 * layout.codeOptionWordAddress;
  std::vector<uint8_t> expectedOption(image.begin() + option, image.begin() + option + 8);
  if (c.updatesCodeOption) {
    expectedOption[0] = 0xA1;
    expectedOption[1] = 0xB2;
    EXPECT_TRUE(std::equal(expectedOption.begin(), expectedOption.end(),
                           State().image.bytes.begin() + 2 * layout.codeOptionWordAddress));
    EXPECT_EQ(product.Vrel().CodeOption(), expectedOption);
  } else {
    EXPECT_EQ(product.Vrel().CodeOption(), optionBefore) << "no option work: the chip's own stays";
  }

  // The bytes of the commands that carry parameters, and every data report.
  const std::vector<std::vector<uint8_t>> sent = SentFrames(product.Reports());
  auto frame = [&](uint8_t code, uint8_t part) {
    const auto it = std::find_if(sent.begin(), sent.end(), [&](const std::vector<uint8_t> &f) {
      return f.size() == 8 && f[0] == code && f[1] == 0xAA && f[2] == 0x55 && f[3] == part;
    });
    return it == sent.end() ? std::vector<uint8_t>{} : *it;
  };
  EXPECT_EQ(frame(0x02, 0), (std::vector<uint8_t>{0x02, 0xAA, 0x55, 0x00, 0x20, 0x46, 0x13, 0x79}));
  EXPECT_EQ(frame(0x04, 0), (std::vector<uint8_t>{0x04, 0xAA, 0x55, 0x00, 0x00, 0x00,
                                                  static_cast<uint8_t>(layout.eraseCount), 0x00}));
  EXPECT_EQ(frame(0x05, 0), (std::vector<uint8_t>{0x05, 0xAA, 0x55, 0x00, 0x08, 0x00,
                                                  static_cast<uint8_t>(layout.blockCount),
                                                  static_cast<uint8_t>(layout.blockCount >> 8)}));
  const auto firstData = std::find(sent.begin(), sent.end(), frame(0x05, 0)) + 1;
  ASSERT_GE(sent.end() - firstData, static_cast<long>(layout.blockCount));
  for (uint32_t k = 0; k < layout.blockCount; ++k) {
    ASSERT_TRUE(std::equal(firstData[k].begin(), firstData[k].end(), image.begin() + kVrelHeaderBytes + 16 + 8 * k))
        << "data report " << k << ": image bytes from offset 16 + 8k, the first 16 never sent";
  }
  if (c.updatesCodeOption) {
    std::vector<uint8_t> part0{0x08, 0xAA, 0x55, 0x00}, part1{0x08, 0xAA, 0x55, 0x01};
    part0.insert(part0.end(), expectedOption.begin(), expectedOption.begin() + 4);
    part1.insert(part1.end(), expectedOption.begin() + 4, expectedOption.end());
    EXPECT_EQ(frame(0x08, 0), part0);
    EXPECT_EQ(frame(0x08, 1), part1);
  }

  // The erase wait and the checksum's pause before its answer, as lower bounds.
  const uint32_t stepMs = catalogue::kTimingClasses[catalogue::kChipRecords[static_cast<std::size_t>(record)].timingClass]
                              .eraseStepDelayMs;
  const std::vector<ReportRecord> records = product.Reports();
  for (std::size_t i = 0; i + 1 < records.size(); ++i) {
    const std::vector<uint8_t> data = DataOf(records[i]);
    if (records[i].kind != ReportRecord::Kind::SetFeature || !(IsCommand(data, 0x04) || IsCommand(data, 0x06)))
      continue;
    const double leastMs = data[0] == 0x04 ? 100.0 * stepMs : 300.0;
    EXPECT_GE(MsBetween(records[i].time, records[i + 1].time), leastMs) << "after command " << int{data[0]};
  }

  // Progress: 0 to 100 over the erase wait, 0 again, up to 100 with the data.
  for (std::size_t i = 0; i + 1 < outcome.samples.size(); ++i) {
    ASSERT_FALSE(outcome.samples[i].finished);
    ASSERT_EQ(outcome.samples[i].code, 0) << "no code while a good job runs";
  }
  const std::vector<std::vector<int32_t>> runs = ProgressRuns(outcome.samples);
  ASSERT_EQ(runs.size(), 2u) << "an erase run and a program run";
  for (const std::vector<int32_t> &run : runs) {
    // A 0 that stands only for one report may pass between two polls.
    EXPECT_LT(run.front(), 10);
    EXPECT_EQ(run.back(), 100);
    EXPECT_GE(run.size(), 20u) << "the poller should see the percentage climb";
  }
}

const MemberJob kMembers[] = {
    // One job per member.
    {"WithEncryption", "Vrel-24", 0, Load::Block, true, false, false, true},
    {"Basic", "Vrel-24", 1, Load::Block, false, false, false, true},
    {"WithXtalCheck", "Vrel-15", 0, Load::Block, true, true, true, true},
    {"NoOptionFromAVrelFile", "Vrel-07", 0, Load::File, false, false, false, false},
    // The groups not served above: 1, 4, 5 and 7.
    {"Group1Variant1", "Vrel-27", 1, Load::File, true, true, false, true},
    {"Group4", "Vrel-11", 0, Load::Block, false, false, false, true},
    {"Group5", "Vrel-10", 0, Load::Block, true, true, false, true},
    {"Group7", "Vrel-08", 0, Load::Block, false, false, false, true},
};

INSTANTIATE_TEST_SUITE_P(Members, VrelMemberJob, ::testing::ValuesIn(kMembers),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvn::test
