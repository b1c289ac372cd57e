// Model "product" on the 8-bit chips: every chip name of the catalogue, the
// options, the report length that follows the chip, and the saved state.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "device_options.h"
#include "hex_text.h"
#include "kvn_product.h"
#include "product_model.h"
#include "vrel_product_model.h"

namespace kvn::sim {
namespace {

using Bytes = std::vector<uint8_t>;

// For each whitespace-separated name in a row, the chip must build a product model, report the
// row's descriptor kind through ProductReportKind, and give exactly one interface of that kind
// when parsed as device options. The 8-bit row also holds Zenk-01 and the lowercase vrel-07, so
// neither prefix nor letter case decides the report length.
TEST(VrelProduct, EveryChipNameOfTheCatalogueMakesAProductOfItsReportLength) {
  struct Row {
    const char *names;
    DescriptorKind report;
  };
  const Row rows[] = {
      {"Vrel-32 Vrel-31 Vrel-30 Vrel-29 Vrel-28 Vrel-27 Vrel-26 Vrel-25 Vrel-24 Vrel-23 Vrel-22 Vrel-21 Vrel-20 "
       "Vrel-19 Vrel-18 Vrel-17 Vrel-16 Vrel-15 Vrel-14 Vrel-13 Vrel-12 Vrel-11 Vrel-10 Vrel-09 Vrel-08 Vrel-07 "
       "Vrel-02 Zenk-01 vrel-07",
       DescriptorKind::Vendor8},
      {"Vrel-06 Vrel-05 Vrel-04 Vrel-03 Vrel-01 Tolv-07 Tolv-06 Tolv-05 Tolv-04 Tolv-03 Tolv-02 Tolv-01",
       DescriptorKind::Vendor64},
  };
  for (const Row &row : rows) {
    std::istringstream names(row.names);
    std::string name;
    while (names >> name) {
      SCOPED_TRACE(name);
      std::string error;
      const auto model = MakeProductModel({{"chip", name}}, error);
      ASSERT_NE(model, nullptr) << error;
      // Any name not starting with T or t must yield a VrelProductModel. The Tolv names must build
      // some other model type, which the dynamic_cast tells apart.
      const bool eightBit = name[0] != 'T' && name[0] != 't';
      EXPECT_EQ(dynamic_cast<VrelProductModel *>(model.get()) != nullptr, eightBit);
      EXPECT_EQ(ProductReportKind({{"chip", name}}), row.report);
      DeviceOptions device;
      ASSERT_TRUE(ParseDeviceOptions("vid=0x1209,pid=0x0047,model=product,chip=" + name, device, error)) << error;
      EXPECT_EQ(device.interfaces, std::vector<DescriptorKind>{row.report});
    }
  }
  // Vrel-24 alone gives Vendor8. An explicit report=64 must still win over the chip's own length.
  DeviceOptions device;
  std::string error;
  ASSERT_TRUE(ParseDeviceOptions("vid=1,pid=2,model=product,chip=Vrel-24,report=64", device, error)) << error;
  EXPECT_EQ(device.interfaces, std::vector<DescriptorKind>{DescriptorKind::Vendor64}) << "report= still decides";
}

TEST(VrelProduct, OptionsReachTheChip) {
  VrelConfig config;
  std::string error;
  ASSERT_TRUE(ParseVrelProductOptions({{"chip", "vrel-26"},
                                       {"mode", "boot"},
                                       {"variant", "1"},
                                       {"password", "12345678"},
                                       {"codeoption", "01:02:03:04:05:06:07:08"},
                                       {"entry", "chip6"},
                                       {"erasems", "5"},
                                       {"fill", "0x00"},
                                       {"fault", "no-erase+nak:verify"}},
                                      config, error))
      << error;
  EXPECT_EQ(config.chip, FindVrelChip("Vrel-24"));
  EXPECT_TRUE(config.startInBootLoader);
  EXPECT_EQ(config.variant, 1);
  EXPECT_FALSE(config.version.has_value());
  // The eight password digits pack two per byte, so "12345678" becomes 0x12 0x34 0x56 0x78.
  EXPECT_EQ(config.password, (std::array<uint8_t, 4>{0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(config.codeOption, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  // entry=chip6 keeps the default entry frame and replaces only its last byte.
  std::array<uint8_t, 8> chip6 = KVN_BOOT_ENTRY_FRAME_INIT;
  chip6[7] = KVN_BOOT_ENTRY_CHIP6_LAST_BYTE;
  EXPECT_EQ(config.entryFrame, chip6);
  EXPECT_EQ(config.eraseMs, 5u);
  EXPECT_EQ(config.fill, 0x00);
  EXPECT_TRUE(config.faults.noErase);
  // The fault text joins two faults with '+'. The nak part names the step it applies to.
  EXPECT_TRUE(config.faults.nak.Hits(VrelStep::Verify, 1));

  // Without mode the chip starts outside the boot loader. A dotted version string becomes four
  // bytes.
  VrelConfig defaults;
  ASSERT_TRUE(ParseVrelProductOptions({{"chip", "Vrel-10"}, {"version", "00.06.01.00"}}, defaults, error)) << error;
  EXPECT_FALSE(defaults.startInBootLoader);
  EXPECT_EQ(defaults.version, (std::array<uint8_t, 4>{0x00, 0x06, 0x01, 0x00}));
  EXPECT_EQ(defaults.password, PackIspPassword(KVN_ISP_PASSWORD));
  EXPECT_EQ(defaults.entryFrame, (std::array<uint8_t, 8>KVN_BOOT_ENTRY_FRAME_INIT));
  EXPECT_FALSE(defaults.codeOption.has_value());
  EXPECT_FALSE(defaults.fill.has_value());
  EXPECT_EQ(defaults.busyAnswers, 0u);

  // Each chip's own: the code option's length, the entry report, busy reads.
  struct Row {
    const char *chip;
    const char *codeOption;
    bool chip6;
  };
  // The code option length depends on the chip: 16 bytes for Vrel-07 and Vrel-03, 32 for Vrel-01,
  // and 8 for Vrel-09. Vrel-09 also gets the chip6 entry frame without any entry= option.
  for (const Row &row : {Row{"Vrel-07", "000102030405060708090A0B0C0D0E0F", false},
                         Row{"Vrel-03", "000102030405060708090A0B0C0D0E0F", false},
                         Row{"Vrel-01", "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F", false},
                         Row{"Vrel-09", "0001020304050607", true}}) {
    SCOPED_TRACE(row.chip);
    VrelConfig chip;
    ModelOptions options = {{"chip", row.chip}, {"codeoption", row.codeOption}};
    // busy is added only for the chip6 row, because the refusal test rejects busy on Vrel-24 and
    // Tolv-01.
    if (row.chip6) options.emplace("busy", "49");
    ASSERT_TRUE(ParseVrelProductOptions(options, chip, error)) << error;
    ASSERT_TRUE(chip.codeOption.has_value());
    // Hex text has two characters per byte, so 16 characters must give 8 bytes.
    EXPECT_EQ(chip.codeOption->size() * 2, std::string(row.codeOption).size());
    EXPECT_EQ(chip.entryFrame[7] == KVN_BOOT_ENTRY_CHIP6_LAST_BYTE, row.chip6);
    EXPECT_EQ(chip.busyAnswers, row.chip6 ? 49u : 0u);
  }
}

TEST(VrelProduct, RefusesWhatItCannotUse) {
  // Each set must fail. The cases are: an unknown chip, an unknown key, variant together with
  // version, a variant above 255, a seven-digit password, a non-hex password, a 7-byte code option
  // where Vrel-24 takes 8, a 16-byte chip given 8, busy on a chip that refuses it, a non-numeric
  // busy, and options that Tolv chips refuse.
  const ModelOptions bad[] = {
      {{"chip", "Vrel-99"}},
      {{"chip", "Vrel-24"}, {"security", "0x5A5A"}},
      {{"chip", "Vrel-24"}, {"variant", "1"}, {"version", "00020001"}},
      {{"chip", "Vrel-24"}, {"variant", "256"}},
      {{"chip", "Vrel-24"}, {"password", "1234567"}},
      {{"chip", "Vrel-24"}, {"password", "1234567x"}},
      {{"chip", "Vrel-24"}, {"codeoption", "01020304050607"}},
      {{"chip", "Vrel-24"}, {"fault", "nak:nothing"}},
      {{"chip", "Vrel-24"}, {"mode", "sleep"}},
      {{"chip", "Vrel-07"}, {"codeoption", "0102030405060708"}},
      {{"chip", "Vrel-24"}, {"busy", "3"}},
      {{"chip", "Vrel-09"}, {"busy", "many"}},
      {{"chip", "Tolv-01"}, {"variant", "1"}},
      {{"chip", "Tolv-01"}, {"password", "20461379"}},
      {{"chip", "Tolv-01"}, {"busy", "1"}},
  };
  for (const ModelOptions &options : bad) {
    // The trace names the last entry of the set so a failure shows which option was refused.
    SCOPED_TRACE(options.rbegin()->first + "=" + options.rbegin()->second);
    std::string error;
    EXPECT_EQ(MakeProductModel(options, error), nullptr);
    // A refusal must also leave a message in error, not just a null model.
    EXPECT_FALSE(error.empty());
  }
}

TEST(VrelProduct, FlashAndEachKindOfCodeOptionSurviveSaveAndLoad) {
  for (const char *chip : {"Vrel-08", "Zenk-01", "Vrel-01"}) {
    SCOPED_TRACE(chip);
    // The process id in the directory name keeps concurrent runs of the test from sharing files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kvn-vrel-state-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string error;
    const std::size_t bytes = VrelOptionBytes(FindVrelChip(chip)->option);
    Bytes option(bytes);
    // Each byte gets a distinct value, 0xA0, 0xA1 and so on, so a shifted or truncated option.bin
    // would not compare equal.
    for (std::size_t i = 0; i < bytes; ++i) option[i] = static_cast<uint8_t>(0xA0 + i);
    const std::string optionText = HexText(option.data(), option.size());
    auto first = MakeProductModel({{"chip", chip}, {"codeoption", optionText}, {"variant", "1"}}, error);
    ASSERT_NE(first, nullptr) << error;
    // saved refers into first and stays valid only while first lives.
    const VrelBootloader &saved = static_cast<VrelProductModel &>(*first).Chip();
    ASSERT_TRUE(first->SaveState(dir, error)) << error;
    EXPECT_EQ(std::filesystem::file_size(dir / "flash.bin"), saved.Chip().flashBytes);
    EXPECT_EQ(std::filesystem::file_size(dir / "option.bin"), bytes);
    std::ifstream summary(dir / "state.txt");
    std::stringstream text;
    text << summary.rdbuf();
    char expected[160];
    // Version byte 1 is read back from the chip, so the expected text follows whatever variant 1
    // produced. The checksum is printed as four hex digits.
    std::snprintf(expected, sizeof expected, "chip %s\nmode user\nversion 00%02X0001\ncodeoption %s\nchecksum 0x%04X\n",
                  chip, saved.Version()[1], optionText.c_str(), saved.ProgramChecksum());
    EXPECT_EQ(text.str(), expected);

    // The second model gets no code option, so a matching CodeOption() after loading can only come
    // from option.bin.
    auto second = MakeProductModel({{"chip", chip}, {"fill", "0xFF"}}, error);
    ASSERT_TRUE(second->LoadState(dir, error)) << error;
    const VrelBootloader &loaded = static_cast<VrelProductModel &>(*second).Chip();
    EXPECT_EQ(loaded.Flash(), saved.Flash());
    EXPECT_EQ(loaded.CodeOption(), option);
    // The same directory name is reused for every chip, so it is removed before the next
    // iteration.
    std::filesystem::remove_all(dir);
  }
}

TEST(VrelProduct, NumberedReportsAreNotTheProducts) {
  std::string error;
  auto model = MakeProductModel({{"chip", "Vrel-24"}, {"mode", "boot"}}, error);
  ASSERT_NE(model, nullptr) << error;
  // The first byte is report ID 1.
  uint8_t frame[8] = {0x01, 0xAA, 0x55, 0x00};
  // Feature requests carrying report ID 1 are refused with EPIPE in both directions, even with the
  // chip in boot mode.
  EXPECT_EQ(model->OnSetFeature(1, frame, sizeof frame), EPIPE);
  std::size_t sent = 0;
  EXPECT_EQ(model->OnGetFeature(1, frame, sizeof frame, sent), EPIPE);
}

}  // namespace
}  // namespace kvn::sim
