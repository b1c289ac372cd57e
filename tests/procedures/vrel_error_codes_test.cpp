// Every code that a job of the 8-bit skeletons ends with, each from the
// emulated product's state or a fault at the step that stores it, through
// real hidraw nodes: the connect rules, the program steps, the warnings 23
// and 24, and a No to the crystal question.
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

  VrelImageSpec spec;
  spec.chip = c.chip;
  spec.version = c.imageVersion;
  spec.codeOption[6] = c.imageOptionByte6;
  const std::vector<uint8_t> image = VrelImage(spec);
  JobRequest request;
  request.chip = c.chip;
  request.vrelImage = image;
  g_answer = c.answer.value_or(0);
  KvnISP_SetMessageHandler(c.answer ? Answer : nullptr);
  const JobOutcome outcome = rig.Run(request);
  KvnISP_SetMessageHandler(nullptr);

  ASSERT_EQ(outcome.startResult, 0);
  EXPECT_EQ(outcome.code, c.code);
  const std::string journal = JournalText(product.Vrel().Journal());
  EXPECT_EQ(LastLine(journal), c.lastJournalLine) << journal;
  const bool backInUserMode = c.code == 7 || c.code == 23 || c.code == 24;
  EXPECT_EQ(product.Vrel().InBootLoader(), !backInUserMode);

  const std::vector<uint8_t> flash = product.Vrel().Flash();
  const catalogue::ChipLayout &layout =
      catalogue::CatalogueLayout(*catalogue::LookupChipRow(c.chip));
  if (c.flash == Flash::Untouched) {
    EXPECT_TRUE(flash == before) << "flash changed";
  } else if (c.flash == Flash::Image) {
    EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + layout.checksumBytes, image.begin() + kVrelHeaderBytes))
        << "the chip holds the image";
  }
}

INSTANTIATE_TEST_SUITE_P(EightBit, VrelErrorCode, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvn::test
