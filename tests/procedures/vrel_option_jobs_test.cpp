// One whole job per member of the second half of the 8-bit series, through
// the exports against emulated products on hidraw nodes: Vrel-09 on the
// polled command set, the option page of Vrel-07 (variant 1) and Vrel-02,
// Vrel-05's long reports and page, and Vrel-01's option block from an Intel
// HEX image. Each checks the flash, the option page or block with the
// device's bits merged as the chip's rules say, the commands that carry
// addresses, and the progress that a polling host sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "chip_catalogue.h"
#include "kvn_isp.h"
#include "library_state.h"
#include "procedures/vrel/option_page_image.h"
#include "product_rig.h"

namespace kvn::test {
namespace {

using Frames = std::vector<std::vector<uint8_t>>;
using Tail = std::array<uint8_t, 16>;

enum class Option { Polled, WholePage, PageTail, LongReportPage, Block };

struct OptionJob {
  const char *name;
  const char *chip;
  uint8_t variant;
  Option option;
  bool resetFlag;
};

void PrintTo(const OptionJob &c, std::ostream *os) { *os << c.name; }

const catalogue::ChipLayout &LayoutOf(const char *chip, uint8_t variant) {
  const int32_t record = *catalogue::LookupChipRow(chip);
  return catalogue::kChipLayouts[catalogue::kChipRecords[static_cast<std::size_t>(record)].layoutBase + variant];
}

// The page's last 16 bytes after a group 8 rewrite: the device's first 8,
// then the image's code option with the device's byte 10 and the chip's
// bits of 11 and 14.
Tail Group8Tail(const std::vector<uint8_t> &device, const uint8_t *imageOption, bool vrel07) {
  Tail tail{};
  std::copy_n(device.begin(), 8, tail.begin());
  std::copy_n(imageOption, 8, tail.begin() + 8);
  tail[10] = device[10];
  if (vrel07) {
    tail[11] = static_cast<uint8_t>((imageOption[3] & 0xFE) | (device[11] & 0x01));
    tail[14] = static_cast<uint8_t>((imageOption[6] & 0x8F) | (device[14] & 0x70));
  } else {
    tail[11] = static_cast<uint8_t>((imageOption[3] & 0x84) | (device[11] & 0x7B));
    tail[14] = static_cast<uint8_t>((imageOption[6] & 0x0F) | (device[14] & 0xF0));
  }
  return tail;
}

// Group 10: the image's last 16 bytes take the device's 0-10 and 12-13 and
// bits 0-1 of its byte 11.
Tail Group10Tail(const std::vector<uint8_t> &device, const uint8_t *image) {
  Tail tail{};
  std::copy_n(image, 16, tail.begin());
  std::copy_n(device.begin(), 11, tail.begin());
  tail[11] = static_cast<uint8_t>((image[11] & 0xFC) | (device[11] & 0x03));
  tail[12] = device[12];
  tail[13] = device[13];
  return tail;
}

std::vector<uint8_t> Bytes(const std::vector<uint8_t> &from, std::size_t at, std::size_t count) {
  return {from.begin() + static_cast<long>(at), from.begin() + static_cast<long>(at + count)};
}

// The index of the first sent frame that starts with head.
std::size_t FindFrame(const Frames &sent, std::initializer_list<uint8_t> head) {
  const auto it = std::find_if(sent.begin(), sent.end(), [&](const std::vector<uint8_t> &f) {
    return f.size() >= head.size() && std::equal(head.begin(), head.end(), f.begin());
  });
  return static_cast<std::size_t>(it - sent.begin());
}

class VrelOptionJob : public ::testing::TestWithParam<OptionJob> {};

TEST_P(VrelOptionJob, ProgramsTheChipAndItsOption) {
  const OptionJob &c = GetParam();
  const catalogue::ChipLayout &layout = LayoutOf(c.chip, c.variant);
  ProductRig rig;
  ASSERT_TRUE(rig.Ok()) << rig.Error();
  const RigProduct product = rig.Add({{"chip", c.chip}, {"variant", std::to_string(c.variant)}});
  ASSERT_NE(product.model, nullptr);
  const std::vector<uint8_t> flashBefore = product.Vrel().Flash();
  const std::vector<uint8_t> optionBefore = product.Vrel().CodeOption();

  JobRequest request;
  request.chip = c.chip;
  request.resetAfterProgram = c.resetFlag;
  request.sampleProgress = true;
  std::vector<uint8_t> program;  // the image as the chip's flash holds it, from byte 0
  std::unique_ptr<TempFile> hex;
  if (c.option == Option::Block) {
    program = OptionBlockImage();
    hex = std::make_unique<TempFile>(".hex", IntelHexText({{0, program}}));
    request.hexPath = hex->Path();
  } else {
    VrelImageRecipe recipe;
    recipe.chip = c.chip;
    recipe.variant = c.variant;
    request.vrelImage = VrelImage(recipe);
    program.assign(request.vrelImage.begin() + kVrelHeaderBytes, request.vrelImage.end());
  }
  const JobOutcome outcome = rig.Run(request);

  ASSERT_EQ(outcome.startResult, 0);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_FALSE(product.Vrel().InBootLoader()) << "back in user mode";
  const std::vector<uint8_t> flash = product.Vrel().Flash();
  EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + layout.checksumBytes, program.begin()))
      << "the program area holds the image";

  const Frames sent = SentFrames(product.Reports());
  const uint8_t *imageOption = program.data() + 2 * layout.codeOptionWordAddress;
  bool reaches95 = false;  // the option work after the data keeps the progress at 95 until it is done
  switch (c.option) {
    case Option::Polled: {
      // Written as the image has it: nothing of the device's is kept.
      EXPECT_EQ(product.Vrel().CodeOption(), std::vector<uint8_t>(imageOption, imageOption + 8));
      const std::size_t enable = FindFrame(sent, {0x25, 0xAA, 0x55, 0x00, 0x04, 0x00, 0x7F, 0x0E});
      ASSERT_LT(enable + 2 + layout.blockCount, sent.size());
      EXPECT_EQ(sent[enable + 1], (std::vector<uint8_t>{0x2A, 0xAA, 0x55, 0x00, 0, 0, 0, 0}));
      for (uint32_t k = 0; k < layout.blockCount; ++k)
        ASSERT_EQ(sent[enable + 2 + k], Bytes(program, 8 + 8 * k, 8)) << "data report " << k << " from offset 8";
      break;
    }
    case Option::WholePage:
    case Option::PageTail: {
      const bool vrel07 = c.option == Option::WholePage;
      const Tail tail = Group8Tail(optionBefore, imageOption, vrel07);
      const std::size_t page = 2 * 0x0F00;
      EXPECT_EQ(Bytes(flash, page + 496, 16), std::vector<uint8_t>(tail.begin(), tail.end()));
      const procedures::vrel::OptionPage &kept = procedures::vrel::VrelOptionPage();
      EXPECT_TRUE(std::equal(tail.begin(), tail.end(), kept.begin() + 496)) << "the library keeps the last page";
      const std::vector<uint8_t> body = vrel07 ? std::vector<uint8_t>(kept.begin(), kept.begin() + 496)
                                               : Bytes(flashBefore, page, 496);
      EXPECT_EQ(Bytes(flash, page, 496), body) << (vrel07 ? "the built-in body" : "the page body untouched");
      EXPECT_LT(FindFrame(sent, {0x05, 0xAA, 0x55, 0x00, 0xFC, 0x0F, 0x01, 0x00}), sent.size());
      EXPECT_EQ(FindFrame(sent, {0x04, 0xAA, 0x55, 0x00, 0x00, 0x0F, 0x01}) < sent.size(), vrel07);
      EXPECT_EQ(FindFrame(sent, {0x06, 0xAA, 0x55, 0x01, 0x00, 0x0F}) < sent.size(), vrel07);
      EXPECT_EQ(FindFrame(sent, {0x06, 0xAA, 0x55, 0x01, 0xFC, 0x0F}) < sent.size(), !vrel07);
      if (vrel07) {
        const std::size_t body63 = FindFrame(sent, {0x05, 0xAA, 0x55, 0x00, 0x00, 0x0F, 0x3F, 0x00});
        ASSERT_LT(body63 + 63, sent.size());
        for (std::size_t k = 0; k < 63; ++k)
          ASSERT_TRUE(std::equal(kept.begin() + 8 * k, kept.begin() + 8 * k + 8, sent[body63 + 1 + k].begin())) << k;
      } else {
        EXPECT_EQ(FindFrame(sent, {0x04, 0xAA, 0x55}), sent.size()) << "nothing is erased";
      }
      reaches95 = true;
      break;
    }
    case Option::LongReportPage: {
      const Tail tail = Group10Tail(optionBefore, program.data() + 0x7FF0);
      std::vector<uint8_t> page = Bytes(program, 0x7E00, 512);
      std::copy(tail.begin(), tail.end(), page.end() - 16);
      EXPECT_EQ(Bytes(flash, 0x7E00, 512), page);
      EXPECT_TRUE(std::equal(tail.begin(), tail.end(), State().image.bytes.begin() + 0x7FF0))
          << "the image buffer keeps the merged bytes";
      const std::size_t enable = FindFrame(sent, {0x05, 0xAA, 0x55, 0x00, 0x00, 0x00, 0xD8, 0x01});
      ASSERT_LT(enable + layout.blockCount, sent.size());
      EXPECT_EQ(sent[enable].size(), 64u);
      EXPECT_TRUE(std::all_of(sent[enable].begin() + 8, sent[enable].end(), [](uint8_t b) { return b == 0; }))
          << "a short command padded with zeros";
      for (uint32_t k = 0; k < layout.blockCount; ++k)
        ASSERT_EQ(sent[enable + 1 + k], Bytes(program, 64 * k, 64)) << "long report " << k << " from offset 0";
      const std::size_t pageData = FindFrame(sent, {0x05, 0xAA, 0x55, 0x00, 0x00, 0x3F, 0x08, 0x00});
      ASSERT_LT(pageData + 8, sent.size());
      EXPECT_EQ(sent[pageData + 8], Bytes(page, 448, 64));
      reaches95 = true;
      break;
    }
    case Option::Block: {
      EXPECT_EQ(product.Vrel().CodeOption(), Bytes(program, 0x3FE0, 32));
      const std::vector<ReportRecord> records = product.Reports();
      const auto block = std::find_if(records.begin(), records.end(), [](const ReportRecord &r) {
        return r.kind == ReportRecord::Kind::SetFeature && IsCommand(DataOf(r), 0x03);
      });
      ASSERT_TRUE(block != records.end() && block + 1 != records.end());
      EXPECT_EQ(Bytes(DataOf(*block), 4, 32), Bytes(program, 0x3FE0, 32));
      EXPECT_GE(MsBetween(block->time, (block + 1)->time), 3300.0) << "bit 0 newly set: 3.3 s before the read-back";
      EXPECT_EQ(FindFrame(sent, {0x04, 0xAA, 0x55}), sent.size()) << "nothing is erased";
      reaches95 = true;
      break;
    }
  }

  // Progress: a program run to 100; where option work follows the data, it
  // stands at 95 at most until that work is done.
  const std::vector<std::vector<int32_t>> runs = ProgressRuns(outcome.samples);
  ASSERT_FALSE(runs.empty());
  const std::vector<int32_t> &programRun = runs.back();
  EXPECT_EQ(programRun.back(), 100);
  EXPECT_GE(programRun.size(), 20u);
  if (reaches95) {
    EXPECT_TRUE(std::all_of(programRun.begin(), programRun.end() - 1, [](int32_t p) { return p <= 95; }));
    EXPECT_EQ(programRun.end()[-2], 95) << "the poller sees 95 while the option work runs";
  }
  EXPECT_EQ(runs.size(), c.option == Option::Block || c.option == Option::PageTail ? 1u : 2u)
      << "an erase run unless the member erases nothing";
}

const OptionJob kJobs[] = {
    {"Vrel09PolledWithTheResetFlagCleared", "Vrel-09", 0, Option::Polled, false},
    {"Vrel07Variant1OptionPage", "Vrel-07", 1, Option::WholePage, true},
    {"Vrel02OptionPage", "Vrel-02", 0, Option::PageTail, true},
    {"Vrel05LongReports", "Vrel-05", 0, Option::LongReportPage, true},
    {"Vrel01OptionBlockFromIntelHex", "Vrel-01", 0, Option::Block, true},
};

INSTANTIATE_TEST_SUITE_P(Members, VrelOptionJob, ::testing::ValuesIn(kJobs),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvn::test
