// kvnisp run as a program without any product: help, argument errors, exit
// statuses, image errors and the JSON shape. Runs under umockdev-wrapper, so
// the machine's own hidraw nodes are hidden.
#include "cli_test_support.h"

#include <chrono>

namespace kvnisp::testing {
namespace {

// True when part occurs anywhere in text, so each check below matches a fragment of the output and
// extra wording around it does not fail a test.
bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The main help must exit 0 and name, on stdout, each subcommand, the exit-status section, both
// default id pairs and the default chip.
TEST(KvnispHelp, MainHelpNamesEveryCommandAndStatus) {
  ProcessResult result = Kvnisp({"--help"});
  EXPECT_EQ(result.exitStatus, 0);
  for (const char *word : {"chips", "checksum", "list", "flash", "Exit status", "1209:0047", "1209:7140", "Tolv-01"}) {
    EXPECT_TRUE(Contains(result.out, word)) << word;
  }
  // With no arguments the usage line goes to stderr, stdout stays empty and the exit status is 2,
  // the same as for any other argument error.
  ProcessResult none = Kvnisp({});
  EXPECT_EQ(none.exitStatus, 2);
  EXPECT_TRUE(Contains(none.err, "Usage: kvnisp COMMAND"));
  EXPECT_TRUE(none.out.empty());
}

TEST(KvnispHelp, EverySubcommandHasItsHelp) {
  for (const char *command : {"chips", "checksum", "list", "flash"}) {
    ProcessResult result = Kvnisp({command, "--help"});
    EXPECT_EQ(result.exitStatus, 0) << command;
    // rfind with start position 0 only matches at the very beginning, so this checks that the help
    // text starts with "Usage: kvnisp " followed by the command.
    EXPECT_EQ(result.out.rfind(std::string("Usage: kvnisp ") + command, 0), 0u) << result.out;
    // The short -h must print byte for byte what --help prints.
    ProcessResult shortForm = Kvnisp({command, "-h"});
    EXPECT_EQ(shortForm.out, result.out) << command;
  }
  // The flash help is checked for every option it accepts, the udev rules file name and the boot
  // loader.
  ProcessResult flash = Kvnisp({"flash", "--help"});
  for (const char *word : {"--chip", "--vid", "--pid", "--mask", "--index", "--security", "--no-reset", "--wait",
                           "--yes", "--quiet", "--json", "60-kvnisp.rules", "boot loader"}) {
    EXPECT_TRUE(Contains(flash.out, word)) << word;
  }
}

TEST(KvnispHelp, Version) {
  ProcessResult result = Kvnisp({"--version"});
  EXPECT_EQ(result.exitStatus, 0);
  // Only the "kvnisp " prefix is checked here; the two-line layout is checked in
  // KvnispConventions.
  EXPECT_EQ(result.out.rfind("kvnisp ", 0), 0u);
}

// Each case pairs one bad command line with a fragment of the message expected on stderr. The
// cases cover an unknown command, a missing file, out-of-range values for --mask, --security and
// --wait, --index together with --mask, --vid without --pid, an extra argument and options a
// subcommand does not take.
TEST(KvnispUsage, ArgumentErrorsExitWithTwoAndPointToHelp) {
  struct Case {
    std::vector<std::string> args;
    const char *message;
  };
  const Case cases[] = {
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"flash"}, "missing FILE"},
      {{"flash", "--mask", "0", "fw.hex"}, "--mask '0'"},
      {{"flash", "--index", "1", "--mask", "3", "fw.hex"}, "exclude each other"},
      {{"flash", "--vid", "1209", "fw.hex"}, "--vid and --pid go together"},
      {{"flash", "--security", "7", "fw.hex"}, "--security '7'"},
      {{"flash", "--wait", "-3", "fw.hex"}, "--wait '-3'"},
      {{"list", "extra"}, "unexpected argument 'extra'"},
      {{"checksum", "--bogus", "x.hex"}, "unknown option '--bogus'"},
      {{"chips", "--chip", "Tolv-01"}, "unknown option '--chip'"},
  };
  for (const Case &c : cases) {
    ProcessResult result = Kvnisp(c.args);
    // The first argument and the expected message go into the failure text so a failing case can
    // be told apart.
    EXPECT_EQ(result.exitStatus, 2) << c.args.front() << " " << c.message;
    EXPECT_TRUE(Contains(result.err, c.message)) << result.err;
    EXPECT_TRUE(Contains(result.err, "--help")) << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
  }
}

// With --json even a usage error yields exactly one JSON object on stdout, with status
// "usage-error", exitStatus 2 and the message, while the same message still goes to stderr.
TEST(KvnispUsage, UsageErrorWithJsonIsStillOneObject) {
  ProcessResult result = Kvnisp({"flash", "--json", "--mask", "0x100000", "fw.hex"});
  EXPECT_EQ(result.exitStatus, 2);
  JsonValue object = OneJsonObject(result);
  ASSERT_TRUE(object.Has("status"));
  EXPECT_EQ(object.Find("status")->text, "usage-error");
  EXPECT_EQ(object.Find("exitStatus")->number, 2);
  EXPECT_TRUE(Contains(object.Find("message")->text, "--mask '0x100000'"));
  EXPECT_TRUE(Contains(result.err, "--mask '0x100000'"));
}

// Both checksum and flash refuse a chip name they do not know with exit 2.
TEST(KvnispUsage, UnknownChipIsAUsageError) {
  ScratchDir dir;
  std::string file = dir.Write("fw.hex", HexText(0, {1, 2, 3, 4}));
  for (const char *command : {"checksum", "flash"}) {
    ProcessResult result = Kvnisp({command, "--chip", "Tolv-99", file});
    EXPECT_EQ(result.exitStatus, 2) << command;
    EXPECT_TRUE(Contains(result.err, "unknown chip 'Tolv-99'")) << result.err;
  }
  // "Tolv-01 " with a trailing blank is refused although "Tolv-01" is known, so the name is not
  // trimmed before lookup.
  ProcessResult trailingBlank = Kvnisp({"checksum", "--chip", "Tolv-01 ", file});
  EXPECT_EQ(trailingBlank.exitStatus, 2);
}

// The expected value comes from the test's WordSum over the chip's flash size with its blank byte
// as fill, so the six data bytes count together with the padding over the rest of the range.
TEST(KvnispChecksum, WordSumOfAHexImageForASmallTolvChip) {
  ScratchDir dir;
  std::vector<uint8_t> data = {0x01, 0x02, 0x03, 0x04, 0x10, 0x20};
  std::string file = dir.Write("small.HEX", HexText(0, data));
  // Tolv-05 covers 0x4000 bytes, blank 0xFF.
  char expected[8];
  std::snprintf(expected, sizeof expected, "%04X", WordSum(data, 0x4000, 0xFF));
  // The chip is given in lower case as "tolv-05" and still accepted; the normal output must begin
  // with the four hex digits of the sum.
  ProcessResult result = Kvnisp({"checksum", "--chip", "tolv-05", file});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out.rfind(expected, 0), 0u) << result.out;
  // -q reduces the output to the sum alone followed by a newline.
  ProcessResult quiet = Kvnisp({"checksum", "-q", "--chip", "Tolv-05", file});
  EXPECT_EQ(quiet.out, std::string(expected) + "\n");
  // Tolv-03 fills with 0x00 and covers 0x10000 bytes: another sum.
  std::snprintf(expected, sizeof expected, "%04X", WordSum(data, 0x10000, 0x00));
  // Under Tolv-03 the same image is padded with 0x00 over 0x10000 bytes, so the expected sum
  // differs from the Tolv-05 one only through the padding.
  EXPECT_EQ(Kvnisp({"checksum", "-q", "--chip", "Tolv-03", file}).out, std::string(expected) + "\n");
}

// Without --chip the JSON names Tolv-01 with record 18. The sum of 64 bytes of 0x5A is then taken
// over 0x40000 bytes padded with 0xFF, and the .bin file is read as raw bytes.
TEST(KvnispChecksum, JsonShape) {
  ScratchDir dir;
  std::vector<uint8_t> data(64, 0x5A);
  std::string file = dir.Write("fw.bin", std::string(data.begin(), data.end()));
  ProcessResult result = Kvnisp({"checksum", "--json", file});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  JsonValue object = OneJsonObject(result);
  EXPECT_EQ(object.Find("chip")->text, "Tolv-01");
  EXPECT_EQ(object.Find("record")->number, 18);
  EXPECT_EQ(object.Find("checksum")->number, WordSum(data, 0x40000, 0xFF));
  EXPECT_EQ(object.Find("status")->text, "success");
}

TEST(KvnispChecksum, VrelImagesGoThroughTheLibrarysSizeCheck) {
  ScratchDir dir;
  // 0x5100 bytes in all; the first 256 stay zero and each later byte is the low 8 bits of i * 7,
  // e.g. i = 257 gives 1799 & 0xFF = 7.
  std::string image(0x5100, '\0');
  uint32_t sum = 0;
  // The expected value is a plain byte sum, not the word sum used for Tolv chips; the zero bytes
  // below 256 would add nothing, so starting the loop there does not change it.
  for (size_t i = 256; i < image.size(); ++i) {
    image[i] = static_cast<char>(i * 7);
    sum += static_cast<uint8_t>(image[i]);
  }
  std::string good = dir.Write("good.vrel", image);
  char expected[8];
  // Only the low 16 bits of the sum are printed, as four hex digits.
  std::snprintf(expected, sizeof expected, "%04X", sum & 0xFFFF);
  ProcessResult result = Kvnisp({"checksum", "-q", "--chip", "Vrel-27", good});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, std::string(expected) + "\n");
  // One byte more than the accepted image makes the library refuse it, with exit 3 and the
  // library's code 6 in the message.
  std::string wrongSize = dir.Write("wrong.vrel", image + "x");
  ProcessResult refused = Kvnisp({"checksum", "--chip", "Vrel-27", wrongSize});
  EXPECT_EQ(refused.exitStatus, 3);
  EXPECT_TRUE(Contains(refused.err, "code 6")) << refused.err;
}

// Each problem with the image file itself exits with 3: a missing path, a directory, a name
// without an accepted ending, an empty file and a file larger than the chip's flash.
TEST(KvnispChecksum, ImageErrorsExitWithThree) {
  ScratchDir dir;
  EXPECT_EQ(Kvnisp({"checksum", dir.path() + "/missing.hex"}).exitStatus, 3);
  EXPECT_EQ(Kvnisp({"checksum", dir.path()}).exitStatus, 3);   // a folder
  std::string wrongEnding = dir.Write("fw.txt", HexText(0, {1, 2}));
  ProcessResult ending = Kvnisp({"checksum", wrongEnding});
  EXPECT_EQ(ending.exitStatus, 3);
  EXPECT_TRUE(Contains(ending.err, "must end in")) << ending.err;
  std::string empty = dir.Write("empty.bin", "");
  EXPECT_EQ(Kvnisp({"checksum", empty}).exitStatus, 3);
  // 0x40001 bytes is one more than the 0x40000 (262144) bytes of the default Tolv-01, and the
  // message must name that limit in decimal.
  std::string huge = dir.Write("huge.bin", std::string(0x40001, '\x01'));
  ProcessResult tooBig = Kvnisp({"checksum", huge});
  EXPECT_EQ(tooBig.exitStatus, 3);
  EXPECT_TRUE(Contains(tooBig.err, "262144")) << tooBig.err;
}

TEST(KvnispChecksum, BadHexLineIsReportedThroughTheMessageHandler) {
  ScratchDir dir;
  std::string text = HexText(0, {1, 2, 3, 4});
  // find("\r\n") - 1 is the last character of the first record, the low digit of its checksum.
  // Flipping bit 0 of that ASCII character changes it, so the record's checksum no longer matches
  // its bytes.
  text[text.find("\r\n") - 1] ^= 1;   // spoil the first record's checksum digit
  std::string file = dir.Write("bad.hex", text);
  ProcessResult result = Kvnisp({"checksum", "--json", file});
  EXPECT_EQ(result.exitStatus, 3);
  JsonValue object = OneJsonObject(result);
  EXPECT_EQ(object.Find("status")->text, "image-error");
  // A refused image still yields one JSON object, with checksum set to null.
  EXPECT_EQ(object.Find("checksum")->type, JsonValue::Type::kNull);
  // The library's own notice arrives on stderr through kvnisp's handler.
  EXPECT_TRUE(Contains(result.err, "kvnisp: ")) << result.err;
  // The library's notice must not be the whole of stderr; at least two lines are required.
  EXPECT_GE(Lines(result.err).size(), 2u) << result.err;
}

TEST(KvnispChips, ListsTheFortyNamesWithTheLibrarysRecords) {
  ProcessResult result = Kvnisp({"chips"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  std::vector<std::string> lines = Lines(result.out);
  // The text list has 41 lines while the JSON below holds 40 chips, so one line beyond the chip
  // lines is allowed for.
  ASSERT_EQ(lines.size(), 41u);
  bool sawTolv01 = false;
  for (const std::string &line : lines) {
    // The prefix ends in a blank so that only the Tolv-01 line matches, not a longer name that
    // starts with it.
    if (line.rfind("Tolv-01 ", 0) == 0) {
      sawTolv01 = true;
      EXPECT_TRUE(Contains(line, "    18  HEX/bin, word sum")) << line;
      EXPECT_TRUE(Contains(line, "0x40000")) << line;
    }
  }
  EXPECT_TRUE(sawTolv01);

  // In JSON each of the 40 chips must be marked known and carry a numeric record; the last entry
  // must be Zenk-01 with record 19 and 8-byte frames.
  ProcessResult json = Kvnisp({"chips", "--json"});
  JsonValue object = OneJsonObject(json);
  const JsonValue *chips = object.Find("chips");
  ASSERT_NE(chips, nullptr);
  ASSERT_EQ(chips->items.size(), 40u);
  for (const JsonValue &chip : chips->items) {
    EXPECT_TRUE(chip.Find("known")->boolean) << chip.Find("name")->text;
    EXPECT_EQ(chip.Find("record")->type, JsonValue::Type::kNumber);
  }
  EXPECT_EQ(chips->items.back().Find("name")->text, "Zenk-01");
  EXPECT_EQ(chips->items.back().Find("record")->number, 19);
  EXPECT_EQ(chips->items.back().Find("frameBytes")->number, 8);
}

// With the machine's hidraw nodes hidden, list reports zero interfaces under both default id pairs
// and exits with 4, the no-device status.
TEST(KvnispNoDevice, ListFindsNothingAndSaysWhichIds) {
  ProcessResult result = Kvnisp({"list"});
  EXPECT_EQ(result.exitStatus, 4);
  EXPECT_TRUE(Contains(result.out, "1209:0047 (user firmware): 0 interfaces for Tolv-01 (65-byte feature reports)"))
      << result.out;
  EXPECT_TRUE(Contains(result.out, "1209:7140 (boot loader): 0 interfaces")) << result.out;
  EXPECT_TRUE(Contains(result.err, "no device found with ids 1209:0047 or 1209:7140")) << result.err;
  // --chip Vrel-02 changes the report size to 9 bytes, and the given vid and pid replace the
  // defaults; the result is still "no-device" with an empty devices array.
  ProcessResult json = Kvnisp({"list", "--json", "--chip", "Vrel-02", "--vid", "abcd", "--pid", "1"});
  EXPECT_EQ(json.exitStatus, 4);
  JsonValue object = OneJsonObject(json);
  EXPECT_EQ(object.Find("reportBytes")->number, 9);
  EXPECT_TRUE(object.Find("devices")->items.empty());
  EXPECT_EQ(object.Find("status")->text, "no-device");
}

// The JSON holds the image's checksum even though no device is found, next to error code 7 and its
// meaning; ids is null because no pair matched.
TEST(KvnispNoDevice, FlashExitsWithFourAndReportsCodeSeven) {
  ScratchDir dir;
  std::vector<uint8_t> data = {0xAA, 0x55};
  std::string file = dir.Write("fw.hex", HexText(0, data));
  ProcessResult result = Kvnisp({"flash", "--json", file});
  EXPECT_EQ(result.exitStatus, 4) << result.err;
  JsonValue object = OneJsonObject(result);
  EXPECT_EQ(object.Find("status")->text, "no-device");
  EXPECT_EQ(object.Find("errorCode")->number, 7);
  EXPECT_TRUE(Contains(object.Find("errorMeaning")->text, "no device"));
  EXPECT_EQ(object.Find("checksum")->number, WordSum(data, 0x40000, 0xFF));
  EXPECT_EQ(object.Find("ids")->type, JsonValue::Type::kNull);
  EXPECT_TRUE(Contains(result.err, "no device found")) << result.err;
}

// --wait 0.6 runs in real time here, so at least 0.6 s must pass before the program gives up with
// exit 4.
TEST(KvnispNoDevice, WaitGivesUpAfterItsTime) {
  ScratchDir dir;
  std::string file = dir.Write("fw.hex", HexText(0, {1, 2}));
  auto start = std::chrono::steady_clock::now();
  ProcessResult result = Kvnisp({"flash", "--wait", "0.6", "--vid", "1234", "--pid", "5678", file});
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(result.exitStatus, 4) << result.err;
  EXPECT_GE(seconds, 0.6);
  EXPECT_TRUE(Contains(result.err, "no device found with ids 1234:5678 for chip")) << result.err;
  // With --vid and --pid given only those ids are searched, so the default vendor id never appears
  // in the message.
  EXPECT_FALSE(Contains(result.err, "1209")) << result.err;
}

// A missing image exits 3 with status "image-error" and no library error code, not with the
// no-device status, so the image is checked before any device search.
TEST(KvnispImage, FlashChecksTheImageBeforeLookingForDevices) {
  ScratchDir dir;
  ProcessResult result = Kvnisp({"flash", "--json", dir.path() + "/none.hex"});
  EXPECT_EQ(result.exitStatus, 3);
  JsonValue object = OneJsonObject(result);
  EXPECT_EQ(object.Find("status")->text, "image-error");
  EXPECT_EQ(object.Find("errorCode")->type, JsonValue::Type::kNull);
  EXPECT_TRUE(Contains(object.Find("message")->text, "cannot read"));
}

}  // namespace
}  // namespace kvnisp::testing

namespace kvnisp::testing {
namespace {

// "kvnisp help CMD" is "kvnisp CMD --help"; --version names the library
// that was loaded, with its version.
TEST(KvnispConventions, HelpCommandAndVersion) {
  // "help CMD" must exit 0 and print exactly what "CMD --help" prints.
  for (const char *command : {"chips", "checksum", "list", "flash"}) {
    ProcessResult help = Kvnisp({"help", command});
    ProcessResult option = Kvnisp({command, "--help"});
    EXPECT_EQ(help.exitStatus, 0) << command;
    EXPECT_EQ(help.out, option.out) << command;
  }
  // Help for an unknown command is an argument error, exit 2.
  ProcessResult unknown = Kvnisp({"help", "frobnicate"});
  EXPECT_EQ(unknown.exitStatus, 2);
  ProcessResult version = Kvnisp({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  std::vector<std::string> lines = Lines(version.out);
  // --version prints two lines: the program's own version, then the loaded library's name, version
  // and the path of its shared object file.
  ASSERT_EQ(lines.size(), 2u) << version.out;
  EXPECT_EQ(lines[0].rfind("kvnisp ", 0), 0u);
  EXPECT_TRUE(Contains(lines[1], "libKvnHidLib 1.")) << lines[1];
  EXPECT_TRUE(Contains(lines[1], "/libKvnHidLib.so.1.")) << lines[1];
}

}  // namespace
}  // namespace kvnisp::testing
