// Every code that a job of the 8-bit skeletons ends with, each from the
// emulated product's state or a fault at the step that stores it, through
// real hidraw nodes: the connect rules, the program steps, the warnings 23
// and 24, a No to the crystal question, group 6 on the polled command set,
// the option page (group 8), long reports (group 10) and the option block
// (group 11), and the protected chips whose option is left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "chip_catalogue.h"
#include "kvn_isp.h"
#include "product_rig.h"

namespace kvn::test {
namespace {

using Version = std::array<uint8_t, 4>;

enum class Flash { Untouched, Image, Any };

struct FaultCase {
  const char *name;
  const char *chip;
  sim::ModelOptions options;          // chip= is added from chip
  std::optional<Version> imageVersion;  // the device's version by default
  uint16_t code;
  const char *lastJournalLine;         // the product's last report, as JournalText writes it
  Flash flash = Flash::Any;
  uint8_t imageOptionByte6 = 0xFF;     // crystal bits 0x30 and security bits as the device has them
  std::optional<int> answer{};         // to the crystal question; none: no handler
};

void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

constexpr Version kUnversioned{0, 0, 0, 0};
constexpr uint16_t kXtal = KVN_ISP_ERR_XTAL_CANCELLED;
constexpr uint16_t kNoAck = KVN_ISP_ERR_DATA_NOT_ACKNOWLEDGED;
constexpr uint16_t kNotBlank = KVN_ISP_ERR_OPTION_PAGE_NOT_BLANK;
// The page's last 16 bytes as delivered, with the security bit (byte 14, bit 1) cleared.
constexpr const char *kProtectedPage = "9C:3E:71:0F:55:2D:FF:FF:FF:FF:6B:5A:FF:FF:A4:FF";

const FaultCase kCases[] = {
    // The connect skeleton.
    {"BootEntryWriteFails", "Vrel-24", {{"fault", "fail-write:entry"}}, {}, 7, "set entry FAILED", Flash::Untouched},
    {"VersionReadFails", "Vrel-24", {{"fault", "fail-read:version"}}, {}, 10, "get version FAILED", Flash::Untouched},
    {"VersionAnswerWithOtherPart", "Vrel-24", {{"fault", "garble:version"}}, {}, 10, "get version", Flash::Untouched},
    {"VersionOfAnotherChip", "Vrel-24", {{"version", "00:03:00:00"}}, {}, 11, "get version", Flash::Untouched},
    {"ImageVersionDiffers", "Vrel-24", {}, Version{0, 2, 1, 0}, 12, "get version", Flash::Untouched},
    {"UnversionedImageNeedsVariant0", "Vrel-24", {{"variant", "1"}}, Version{0, 0, 0, 1}, 12, "get version",
     Flash::Untouched},
    {"UnversionedImageIsProgrammed", "Vrel-24", {{"fault", "nak:password"}}, kUnversioned, 14, "get password",
     Flash::Untouched},
    {"Group5TakesNoUnversionedImage", "Vrel-21", {}, kUnversioned, 12, "get version", Flash::Untouched},
    // Vrel-15 owns one layout row: its variant 1 ends here, before the row
    // after it (another chip's) is read for the image version.
    {"VariantPastTheChipsRows", "Vrel-15", {{"variant", "1"}}, Version{0, 4, 0, 1}, 13, "get version",
     Flash::Untouched},
    {"GarbledVariantByte", "Vrel-24", {{"version", "00:02:00:FF"}}, Version{0, 2, 0, 0xFF}, 13, "get version",
     Flash::Untouched},
    // The program skeleton, step by step.
    {"PasswordRefused", "Vrel-24", {{"password", "12345678"}}, {}, 14, "get password", Flash::Untouched},
    {"EncryptionNotAcknowledged", "Vrel-24", {{"fault", "nak:encryption"}}, {}, 16, "get encryption", Flash::Untouched},
    {"EraseWriteFails", "Vrel-24", {{"fault", "fail-write:erase"}}, {}, 17, "set erase FAILED", Flash::Untouched},
    {"EraseNotConfirmed", "Vrel-24", {{"fault", "nak:erase"}}, {}, 18, "get erase"},
    {"EraseStatusReadFails", "Vrel-24", {{"fault", "fail-read:erase"}}, {}, 18, "get erase FAILED"},
    {"NothingErased", "Vrel-24", {{"fault", "no-erase"}}, {}, 19, "get blank", Flash::Untouched},
    {"BlankChecksumOff", "Vrel-24", {{"fault", "badsum:blank"}}, {}, 19, "get blank"},
    {"EnableProgramNotAcknowledged", "Vrel-24", {{"fault", "nak:program"}}, {}, 20, "get program"},
    {"DataReportRefused", "Vrel-24", {{"fault", "accept-data:10"}}, {}, 21, "set data FAILED"},
    {"CodeOptionReadFails", "Vrel-24", {{"fault", "fail-read:option-read"}}, {}, 22, "get option-read FAILED"},
    {"CodeOptionWriteNotAcknowledged", "Vrel-24", {{"fault", "nak:option-write#2"}}, {}, 22, "get option-write"},
    {"CodeOptionReadBackFails", "Vrel-24", {{"fault", "fail-read:option-read#4"}}, {}, 22, "get option-read FAILED"},
    {"ChecksumReadFails", "Vrel-24", {{"fault", "fail-read:verify"}}, {}, 25, "get verify FAILED"},
    {"ChecksumNotAcknowledged", "Vrel-24", {{"fault", "nak:verify"}}, {}, 25, "get verify"},
    {"FlashDiffersFromTheImage", "Vrel-24", {{"fault", "badsum:verify"}}, {}, 26, "get verify"},
    {"ReturnUserModeFails", "Vrel-24", {{"fault", "fail-write:return"}}, {}, 27, "set return FAILED", Flash::Image},
    // Warnings: the chip is programmed and back in user mode, the code stays.
    {"CodeOptionNotKept", "Vrel-24", {{"fault", "option-stuck"}}, {}, 23, "set return", Flash::Image},
    {"ChipProtected", "Vrel-24", {{"codeoption", "C3:5A:FF:FF:FF:FF:FD:FF"}}, {}, 24, "set return", Flash::Image},
    // The crystal question of the crystal-check member, before anything is erased.
    {"CrystalAnsweredNo", "Vrel-15", {}, {}, kXtal, "get option-read", Flash::Untouched, 0xCF, 0},
    {"CrystalWithoutHandler", "Vrel-15", {}, {}, kXtal, "get option-read", Flash::Untouched, 0xCF},
    // A code option that cannot be read gives nothing to compare: nothing is
    // asked (a question would be answered No), and the run goes on.
    {"CrystalCodeOptionUnreadable", "Vrel-15",
     {{"codeoption", "C3:5A:FF:FF:FF:FF:DF:FF"}, {"fault", "fail-read:option-read#1+nak:encryption"}}, {}, 16,
     "get encryption", Flash::Untouched, 0xFF, 0},

    // Group 6 (Vrel-09): the codes of the other 8-bit groups for the like steps.
    {"PolledIspModeNotEntered", "Vrel-09", {{"fault", "garble:isp"}}, {}, 10, "get isp", Flash::Untouched},
    {"PolledVersionReadFails", "Vrel-09", {{"fault", "fail-read:version"}}, {}, 10, "get version FAILED",
     Flash::Untouched},
    {"PolledVersionOfAnotherChip", "Vrel-09", {{"version", "00:03:00:00"}}, {}, 11, "get version", Flash::Untouched},
    {"PolledImageVersionByte3Differs", "Vrel-09", {}, Version{0, 7, 0, 1}, 12, "get version", Flash::Untouched},
    {"PolledNoUnversionedImages", "Vrel-09", {}, kUnversioned, 12, "get version", Flash::Untouched},
    {"PolledVariant1", "Vrel-09", {{"variant", "1"}}, Version{0, 7, 0, 1}, 13, "get version", Flash::Untouched},
    {"PolledPasswordRefused", "Vrel-09", {{"password", "12345678"}}, {}, 14, "get password", Flash::Untouched},
    {"PolledCrystalCodeOptionUnreadable", "Vrel-09", {{"fault", "fail-read:option-read#1"}}, {}, 22,
     "get option-read FAILED", Flash::Untouched},
    {"PolledCrystalAnsweredNo", "Vrel-09", {}, {}, kXtal, "get option-read", Flash::Untouched, 0x1F, 0},
    {"PolledEncryptionNotAcknowledged", "Vrel-09", {{"fault", "nak:encryption"}}, {}, 16, "get encryption",
     Flash::Untouched},
    {"PolledEraseWriteFails", "Vrel-09", {{"fault", "fail-write:erase"}}, {}, 17, "set erase FAILED",
     Flash::Untouched},
    {"PolledEraseNotConfirmed", "Vrel-09", {{"fault", "nak:erase"}}, {}, 18, "get erase"},
    {"PolledBlankChecksumOff", "Vrel-09", {{"fault", "badsum:blank"}}, {}, 19, "get blank"},
    {"PolledEnableProgramNotAcknowledged", "Vrel-09", {{"fault", "nak:program"}}, {}, 20, "get program"},
    {"PolledDataReportRefused", "Vrel-09", {{"fault", "accept-data:10"}}, {}, 21, "set data FAILED"},
    {"PolledDataNeverAcknowledged", "Vrel-09", {{"fault", "no-ack:10"}}, {}, kNoAck, "get data x3 BUSY"},
    {"PolledDataAcknowledgedAtTheThirdRead", "Vrel-09", {{"fault", "ack-late:2+fail-write:return"}}, {}, 27,
     "set return FAILED", Flash::Image},
    {"PolledCodeOptionWriteNotAcknowledged", "Vrel-09", {{"fault", "nak:option-write#2"}}, {}, 22,
     "get option-write"},
    {"PolledFlashDiffersFromTheImage", "Vrel-09", {{"fault", "badsum:verify"}}, {}, 26, "get verify"},
    // The code option read back is not compared, and a protected chip's is left alone: both end with 0.
    {"PolledCodeOptionNotKept", "Vrel-09", {{"fault", "option-stuck"}}, {}, 0, "set return", Flash::Image},
    {"PolledChipProtected", "Vrel-09", {{"codeoption", "C3:5A:FF:FF:FF:FF:FD:FF"}}, {}, 0, "set return",
     Flash::Image},

    // Group 8's option page (Vrel-07 variant 1 erases and rewrites it whole; Vrel-02 writes its last 8 bytes).
    {"PageCodeOptionReadFails", "Vrel-07", {{"variant", "1"}, {"fault", "fail-read:option-read#1"}},
     Version{0, 9, 0, 1}, 22, "get option-read FAILED"},
    {"PageEraseWriteFails", "Vrel-07", {{"variant", "1"}, {"fault", "fail-write:page-erase"}}, Version{0, 9, 0, 1},
     17, "set page-erase FAILED"},
    {"PageNotBlank", "Vrel-07", {{"variant", "1"}, {"fault", "badsum:page-sum#1"}}, Version{0, 9, 0, 1}, 19,
     "get page-sum"},
    {"PageOptionWordsProgramNotAcknowledged", "Vrel-07", {{"variant", "1"}, {"fault", "nak:program#2"}},
     Version{0, 9, 0, 1}, 20, "get program"},
    {"PageBodyProgramNotAcknowledged", "Vrel-07", {{"variant", "1"}, {"fault", "nak:program#3"}},
     Version{0, 9, 0, 1}, 20, "get program"},
    {"PageChecksumReadFails", "Vrel-07", {{"variant", "1"}, {"fault", "fail-read:page-sum#2"}}, Version{0, 9, 0, 1},
     25, "get page-sum FAILED"},
    {"PageDiffers", "Vrel-07", {{"variant", "1"}, {"fault", "badsum:page-sum#2"}}, Version{0, 9, 0, 1}, 26,
     "get page-sum"},
    {"PageProtected", "Vrel-07", {{"variant", "1"}, {"codeoption", kProtectedPage}}, Version{0, 9, 0, 1}, 0,
     "set return", Flash::Image},
    {"OptionWordsDiffer", "Vrel-02", {{"fault", "badsum:page-sum"}}, {}, 26, "get page-sum"},

    // Group 10's option page (Vrel-05).
    {"LongCodeOptionReadFails", "Vrel-05", {{"fault", "fail-read:option-read#1"}}, {}, 35, "get option-read FAILED"},
    {"LongPageEraseWriteFails", "Vrel-05", {{"fault", "fail-write:page-erase"}}, {}, 36, "set page-erase FAILED"},
    {"LongPageChecksumReadFails", "Vrel-05", {{"fault", "fail-read:page-sum#1"}}, {}, 37, "get page-sum FAILED"},
    {"LongPageNotBlank", "Vrel-05", {{"fault", "badsum:page-sum#1"}}, {}, kNotBlank, "get page-sum"},
    {"LongPageProgramNotAcknowledged", "Vrel-05", {{"fault", "nak:program#2"}}, {}, 38, "get program"},
    {"LongPageVerifyReadFails", "Vrel-05", {{"fault", "fail-read:page-sum#2"}}, {}, 37, "get page-sum FAILED"},
    {"LongPageDiffers", "Vrel-05", {{"fault", "badsum:page-sum#2"}}, {}, 40, "get page-sum"},
    {"LongPageProtected", "Vrel-05", {{"codeoption", kProtectedPage}}, {}, 0, "set return", Flash::Image},
    {"LongVariant1", "Vrel-05", {{"variant", "1"}}, Version{0, 10, 0, 1}, 13, "get version", Flash::Untouched},

    // Group 11's option block (Vrel-01, from a binary image).
    {"BlockReadFails", "Vrel-01", {{"fault", "fail-read:option-read#1"}}, {}, 35, "get option-read FAILED",
     Flash::Untouched},
    {"BlockWriteFails", "Vrel-01", {{"fault", "fail-write:option-write"}}, {}, 32, "set option-write FAILED",
     Flash::Untouched},
    {"BlockReadBackFails", "Vrel-01", {{"fault", "fail-read:option-read#2"}}, {}, 35, "get option-read FAILED",
     Flash::Untouched},
    {"BlockNotKept", "Vrel-01", {{"fault", "option-stuck"}}, {}, 40, "get option-read", Flash::Untouched},
};

int g_answer = 0;
int Answer(const char *, const char *, int) { return g_answer; }

class VrelErrorCode : public ::testing::TestWithParam<FaultCase> {};

TEST_P(VrelErrorCode, EndsTheJobWithItsCode) {
  const FaultCase &c = GetParam();
  ProductRig rig;
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  sim::ModelOptions options = c.options;
  options["chip"] = c.chip;
  const RigProduct product = rig.Add(options);
  ASSERT_NE(product.model, nullptr);
  const std::vector<uint8_t> before = product.Vrel().Flash();
  const std::vector<uint8_t> optionBefore = product.Vrel().CodeOption();

  JobRequest request;
  request.chip = c.chip;
  std::vector<uint8_t> program;  // as the chip's flash would hold it, from byte 0
  if (std::string(c.chip) == "Vrel-01") {
    request.binImage = program = OptionBlockImage();
  } else {
    VrelImageRecipe recipe;
    recipe.chip = c.chip;
    recipe.version = c.imageVersion;
    recipe.codeOption[6] = c.imageOptionByte6;
    request.vrelImage = VrelImage(recipe);
    program.assign(request.vrelImage.begin() + kVrelHeaderBytes, request.vrelImage.end());
  }
  g_answer = c.answer.value_or(0);
  KvnISP_SetMessageHandler(c.answer ? Answer : nullptr);
  const JobOutcome outcome = rig.Run(request);
  KvnISP_SetMessageHandler(nullptr);

  ASSERT_EQ(outcome.startResult, 0);
  EXPECT_EQ(outcome.code, c.code);
  const std::string journal = JournalText(product.Vrel().Journal());
  EXPECT_EQ(LastLine(journal), c.lastJournalLine) << journal;
  const bool backInUserMode = c.code == 0 || c.code == 7 || c.code == 23 || c.code == 24;
  EXPECT_EQ(product.Vrel().InBootLoader(), !backInUserMode);

  const std::vector<uint8_t> flash = product.Vrel().Flash();
  const catalogue::ChipLayout &layout =
      catalogue::CatalogueLayout(*catalogue::LookupChipRow(c.chip));
  if (c.flash == Flash::Untouched) {
    EXPECT_TRUE(flash == before) << "flash changed";
  } else if (c.flash == Flash::Image) {
    EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + layout.checksumBytes, program.begin()))
        << "the chip holds the image";
  }
  // A job that ends with 0 here met a protected chip or one that keeps its code option.
  if (c.code == 0) {
    EXPECT_EQ(product.Vrel().CodeOption(), optionBefore) << "the code option is left alone";
  }
}

// The polled exchange on the wire: busy answers up to fifty, the one resend
// of Enter ISP Mode. The journal shows every report the boot loader saw.
struct PolledExchange {
  const char *name;
  const char *fault;
  uint16_t code;
  std::string journalStart;
};

void PrintTo(const PolledExchange &c, std::ostream *os) { *os << c.name; }

const std::string kUpToPassword =
    StepsText({"set entry", "set isp", "set fetch", "get isp", "set version", "set fetch", "get version",
               "set password", "set fetch"});

const PolledExchange kExchanges[] = {
    {"Busy49TimesThenAcknowledged", "busy:password:49+fail-read:option-read#1", 22,
     kUpToPassword + StepsText({"get password x49 BUSY", "get password", "set option-read", "set fetch",
                                "get option-read FAILED"})},
    {"Busy50TimesAndNo51stRead", "busy:password:50", 14, kUpToPassword + StepsText({"get password x50 BUSY"})},
    {"EnterIspModeResentAfterAnotherHeader", "garble:isp#1+fail-read:version", 10,
     StepsText({"set entry", "set isp", "set fetch", "get isp", "set isp", "set fetch", "get isp", "set version",
                "set fetch", "get version FAILED"})},
};

class PolledExchangeOnTheWire : public ::testing::TestWithParam<PolledExchange> {};

TEST_P(PolledExchangeOnTheWire, EndsWithTheAnsweredCommandsCode) {
  const PolledExchange &c = GetParam();
  ProductRig rig;
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  const RigProduct product = rig.Add({{"chip", "Vrel-09"}, {"fault", c.fault}});
  ASSERT_NE(product.model, nullptr);
  VrelImageRecipe recipe;
  recipe.chip = "Vrel-09";
  JobRequest request;
  request.chip = "Vrel-09";
  request.vrelImage = VrelImage(recipe);
  const JobOutcome outcome = rig.Run(request);
  ASSERT_EQ(outcome.startResult, 0);
  EXPECT_EQ(outcome.code, c.code);
  EXPECT_EQ(JournalText(product.Vrel().Journal()), c.journalStart);
}

INSTANTIATE_TEST_SUITE_P(Vrel09, PolledExchangeOnTheWire, ::testing::ValuesIn(kExchanges),
                         [](const auto &info) { return std::string(info.param.name); });

// Vrel-09 is never addressed under product id 0x7509 with a vendor id other
// than the boot loader's: the job ends with 7 and not one report is sent.
TEST(PolledRefusal, NothingIsSentUnderARefusedIdPair) {
  ProductRig rig;
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  const RigProduct product = rig.AddWithIds({{"chip", "Vrel-09"}}, 0x1234, 0x7509);
  ASSERT_NE(product.model, nullptr);
  VrelImageRecipe recipe;
  recipe.chip = "Vrel-09";
  JobRequest request;
  request.chip = "Vrel-09";
  request.vrelImage = VrelImage(recipe);
  request.vendorId = 0x1234;
  request.productId = 0x7509;
  const JobOutcome outcome = rig.Run(request);
  ASSERT_EQ(outcome.startResult, 0) << "the product is found";
  EXPECT_EQ(outcome.code, KVN_ISP_ERR_NO_DEVICE);
  EXPECT_TRUE(product.Reports().empty());
  EXPECT_FALSE(product.Vrel().InBootLoader());
}

INSTANTIATE_TEST_SUITE_P(EightBit, VrelErrorCode, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvn::test
