// The pieces of a flash run that need no product: the look at an image
// before it is loaded, the lines a parallel run's members send, the trace
// line, the library's version from its file name and the overall status.
#include "chip_facts.h"
#include "exit_status.h"
#include "flash_report.h"
#include "gang.h"
#include "hex_scan.h"
#include "image_load.h"
#include "library_version.h"
#include "trace_file.h"

#include "kvn_isp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kvnisp {
namespace {

// Each case gives Intel HEX text with the expected end-record flag, data-record count and highest
// address written. ":0400000001020304F2" holds 4 bytes at address 0x0000, type 00, data 01..04 and
// checksum 0xF2. ":02001000AABB89" writes two bytes at 0x0010, so its highest byte address is
// 0x11.
TEST(ScanHexText, RecordTypesAndAddresses) {
  struct Case {
    const char *what;
    const char *text;
    bool end;
    uint32_t data;
    uint64_t highest;
  };
  // Type 04 ":020000040003F7" sets the upper 16 bits to 0x0003, so a byte at 0 lands at 0x30000.
  // Type 02 ":020000021000EC" sets a segment base of 0x1000 * 16 = 0x10000, so a byte at 0x0002
  // lands at 0x10002. Records after the end record and unreadable lines are not counted.
  const Case cases[] = {
      {"two records and the end", ":0400000001020304F2\r\n:02001000AABB89\r\n:00000001FF\r\n", true, 2, 0x11},
      {"cut short", ":0400000001020304F2\n:02001000AABB89\n", false, 2, 0x11},
      {"end only", ":00000001FF\n", true, 0, 0},
      {"empty", "", false, 0, 0},
      {"linear base", ":020000040003F7\n:0100000055AA\n:00000001FF\n", true, 1, 0x30000},
      {"segment base", ":020000021000EC\n:0100020055A8\n:00000001FF\n", true, 1, 0x10002},
      {"after the end nothing counts", ":00000001FF\n:0400000001020304F2\n", true, 0, 0},
      {"junk lines do not count as data", "hello\n:zz\n:0100\n:00000001FF\n", true, 0, 0},
  };
  for (const Case &c : cases) {
    HexScan scan = ScanHexText(c.text);
    EXPECT_EQ(scan.endRecord, c.end) << c.what;
    EXPECT_EQ(scan.dataRecords, c.data) << c.what;
    // The highest address means something only once data was seen, so it is checked only then.
    if (c.data > 0) {
      EXPECT_EQ(scan.highestAddress, c.highest) << c.what;
    }
  }
  // "hello", ":zz" and ":0100" count as unreadable; the end record after them does not.
  EXPECT_EQ(ScanHexText("hello\n:zz\n:0100\n:00000001FF\n").unreadableLines, 3u);
}

// Each test gets a fresh folder from mkdtemp under /tmp, removed again in TearDown, and a Tolv-05
// chip built from record 11.
class ImageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kvnisp-image-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    chip_.name = "Tolv-05";
    chip_.record = 11;
    chip_.facts = FactsOfRecord(11);   // 0x4000 bytes of flash
    ASSERT_NE(chip_.facts, nullptr);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string &name, const std::string &text) {
    std::string path = dir_ + "/" + name;
    // Binary mode writes the text byte for byte, so line endings and raw bytes reach the check
    // unchanged.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string dir_;
  SelectedChip chip_;
};

// Without force each finding refuses the image, and the refusal names the finding and --force.
// With force the refusal is empty and the first warning names the same finding. Images without a
// finding give neither.
TEST_F(ImageFiles, FindingsRefuseUnlessForced) {
  struct Case {
    const char *what;
    std::string name, text;
    const char *finding;   // nullptr: none
  };
  // The binary cases sit on the edge: exactly 0x4000 bytes fit Tolv-05's flash and 0x4001 do not.
  // An empty file and an end record alone both count as holding no data.
  const Case cases[] = {
      {"fine", "ok.hex", ":0400000001020304F2\n:00000001FF\n", nullptr},
      {"no end record", "cut.hex", ":0400000001020304F2\n", "probably cut short"},
      {"beyond the flash", "far.hex", ":020000040003F7\n:0100000055AA\n:00000001FF\n",
       "up to address 0x30000, beyond the 0x4000 (16384) bytes of Tolv-05's flash"},
      {"end record only", "eof.hex", ":00000001FF\n", "holds no data records"},
      {"empty file", "empty.hex", "", "holds no data records"},
      {"binary larger than the flash", "big.bin", std::string(0x4001, '\x11'), "more than the 0x4000"},
      {"binary that fits", "fits.bin", std::string(0x4000, '\x11'), nullptr},
  };
  for (const Case &c : cases) {
    const std::string path = Write(c.name, c.text);
    ImageCheck refused = CheckImage(chip_, path, false);
    ImageCheck forced = CheckImage(chip_, path, true);
    if (c.finding == nullptr) {
      EXPECT_TRUE(refused.refusal.empty()) << c.what << ": " << refused.refusal;
      EXPECT_TRUE(forced.warnings.empty()) << c.what;
      continue;
    }
    EXPECT_NE(refused.refusal.find(c.finding), std::string::npos) << c.what << ": " << refused.refusal;
    EXPECT_NE(refused.refusal.find("--force"), std::string::npos) << c.what;
    EXPECT_TRUE(forced.refusal.empty()) << c.what;
    ASSERT_FALSE(forced.warnings.empty()) << c.what;
    EXPECT_NE(forced.warnings.front().find(c.finding), std::string::npos) << c.what;
  }
  // A file that cannot be read is refused even with force.
  EXPECT_FALSE(CheckImage(chip_, dir_ + "/missing.hex", true).refusal.empty());
}

// Each result is turned into a pipe line and read back; status, error code, duration, started and
// abandoned must survive, for a default result too.
TEST(GangLines, AResultSurvivesTheTripThroughThePipe) {
  ProductResult failed;
  failed.status = kExitJobFailed;
  failed.errorCode = 26;
  failed.duration = 1.25;
  failed.started = true;
  failed.message = "upgrade failed: code 26: two\nlines";
  ProductResult abandoned;
  abandoned.status = kExitTerminated;
  abandoned.started = true;
  abandoned.abandoned = true;
  for (const ProductResult &sent : {failed, abandoned, ProductResult{}}) {
    ProductResult read;
    ASSERT_TRUE(ParseGangResultLine(GangResultLine(sent), read)) << GangResultLine(sent);
    EXPECT_EQ(read.status, sent.status);
    EXPECT_EQ(read.errorCode, sent.errorCode);
    EXPECT_EQ(read.duration.has_value(), sent.duration.has_value());
    if (sent.duration) {
      // Duration is compared to within 1e-6, allowing for its decimal text form.
      EXPECT_NEAR(*read.duration, *sent.duration, 1e-6);
    }
    EXPECT_EQ(read.started, sent.started);
    EXPECT_EQ(read.abandoned, sent.abandoned);
  }
  ProductResult read;
  ASSERT_TRUE(ParseGangResultLine(GangResultLine(failed), read));
  // The message's newline comes back as a blank, so a result stays on one line.
  EXPECT_EQ(read.message, "upgrade failed: code 26: two lines");
  // Rejected: a bare tag, a non-numeric field, out-of-range numbers such as 70000 and -1, and a
  // line without the tag.
  for (const char *bad : {"@result", "@result x - - 0 0", "@result 5 70000 - 0 0", "@result 5 - -1 0 0", "hello"}) {
    EXPECT_FALSE(ParseGangResultLine(bad, read)) << bad;
  }
  // A progress line carries a phase, a percent and seconds. "format" is refused as a phase where
  // "program" is accepted, and so are a percent above 100, missing fields and a wrong tag.
  ASSERT_TRUE(ParseGangProgressLine("@progress program 40 1.500"));
  EXPECT_EQ(ParseGangProgressLine("@progress program 40 1.500")->percent, 40);
  for (const char *bad : {"@progress format 40 1", "@progress erase 101 1", "@progress erase", "x erase 1 1"}) {
    EXPECT_FALSE(ParseGangProgressLine(bad)) << bad;
  }
}

// Worked cases of the combined status. All upgraded gives success, and an upgraded product beside
// a failed and a vanished one gives job failed. A vanished and a failed one with none upgraded
// gives no device, and an abandoned one beside a failed one gives interrupted.
TEST(OverallStatus, ZeroOnlyWhenEveryProductWasUpgraded) {
  ProductResult upgraded;
  upgraded.started = true;
  ProductResult failed = upgraded;
  failed.status = kExitJobFailed;
  ProductResult gone;
  gone.status = kExitNoDevice;
  ProductResult abandoned = upgraded;
  abandoned.status = kExitInterrupted;
  abandoned.abandoned = true;
  EXPECT_EQ(OverallStatus({upgraded, upgraded}), kExitSuccess);
  EXPECT_EQ(OverallStatus({upgraded, failed, gone}), kExitJobFailed);
  EXPECT_EQ(OverallStatus({gone, failed}), kExitNoDevice);
  EXPECT_EQ(OverallStatus({failed, abandoned}), kExitInterrupted);
  // A default result was never started, which makes the whole run an other failure.
  EXPECT_EQ(OverallStatus({ProductResult{}}), kExitOtherFailure);   // chosen, never started
}

// The line holds the time with six decimals, the label, the direction word, the byte count and
// each byte as two lower-case hex digits; with no bytes only the count 0 follows.
TEST(TraceLine, TimeLabelDirectionLengthAndBytes) {
  const unsigned char bytes[] = {0x00, 0x5c, 0xff};
  EXPECT_EQ(TraceLine(12.5, "#1", KVN_ISP_TRACE_SENT, bytes, 3), "12.500000 #1 sent 3 00 5c ff\n");
  EXPECT_EQ(TraceLine(1, "#0", KVN_ISP_TRACE_RECEIVE_FAILED, nullptr, 0), "1.000000 #0 receive-failed 0\n");
}

// The version is the part after ".so." in the file name itself. A name ending in ".so" gives an
// empty string, and ".so." inside a directory name does not count.
TEST(LibraryVersion, FromTheFileName) {
  EXPECT_EQ(VersionOfFileName("/usr/lib/x86_64-linux-gnu/libKvnHidLib.so.1.0.0"), "1.0.0");
  EXPECT_EQ(VersionOfFileName("libKvnHidLib.so.2"), "2");
  EXPECT_EQ(VersionOfFileName("/opt/libKvnHidLib.so"), "");
  EXPECT_EQ(VersionOfFileName("/a.so.b/libKvnHidLib.so"), "");
  // The version of the library actually loaded must equal the one the build expects.
  EXPECT_EQ(LoadedLibraryVersion().version, KVNISP_LIBRARY_VERSION);
}

// The word depends on record and level together. Record 0, and level 4 on record 18, give no word,
// while record 13 at level 0 gives 0x0000 rather than none.
TEST(ProtectionWord, TolvFamiliesOnly) {
  EXPECT_EQ(ProtectionWord(18, 1), 0x5A5A);   // Tolv-01
  EXPECT_EQ(ProtectionWord(18, 3), 0xC3C3);
  EXPECT_EQ(ProtectionWord(11, 3), 0x55AA);   // Tolv-05
  EXPECT_EQ(ProtectionWord(13, 0), 0x0000);   // Tolv-04
  EXPECT_EQ(ProtectionWord(0, 1), std::nullopt);
  EXPECT_EQ(ProtectionWord(18, 4), std::nullopt);
}

}  // namespace
}  // namespace kvnisp
