// The emulated 8-bit boot loader on its own, bytes in and bytes out, on an
// emulated clock: the library's 8-bit jobs rely on it answering from its
// own flash, so what it does must hold before any job is run against it.
#include "vrel_bootloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kvn_product.h"

namespace kvn::sim {
namespace {

using Clock = VrelBootloader::Clock;
using Frame = std::vector<uint8_t>;
using std::chrono::milliseconds;

constexpr std::array<uint8_t, 8> kEntry = KVN_BOOT_ENTRY_FRAME_INIT;

// A short command: code AA 55 part, then two 16-bit parameters.
Frame Command(uint8_t code, uint8_t part = 0, uint16_t a = 0, uint16_t b = 0) {
  // Both parameters go little-endian: a = 0x13FC becomes FC in byte 4 and 13 in byte 5.
  return {code, 0xAA, 0x55, part, static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(b),
          static_cast<uint8_t>(b >> 8)};
}

Frame Password() {
  // PackIspPassword yields a value only for exactly eight decimal digits, as the last test checks.
  // The product's password is taken to be such a string.
  const std::array<uint8_t, 4> p = *PackIspPassword(KVN_ISP_PASSWORD);
  return {0x02, 0xAA, 0x55, 0x00, p[0], p[1], p[2], p[3]};
}

// The 16-bit checksum sits little-endian in answer bytes 6 and 7; for example, 1F D2 reads as
// 0xD21F.
uint16_t SumOf(const Frame &answer) { return static_cast<uint16_t>(answer[6] | answer[7] << 8); }

// Starting in the boot loader spares the tests the entry frame. Protected commands still need the
// password first.
VrelConfig ConfigFor(const char *chip, uint8_t variant = 0) {
  VrelConfig config;
  config.chip = FindVrelChip(chip);
  config.variant = variant;
  config.entryFrame = kEntry;
  config.password = *PackIspPassword(KVN_ISP_PASSWORD);
  config.startInBootLoader = true;
  return config;
}

// The boot loader with an emulated clock that the test moves on. Ask
// speaks the chip's command set: on a polled chip a command's code moves up
// by 0x20 and its answer is fetched with 0x2A.
struct Device {
  explicit Device(VrelConfig config) : loader(std::move(config)) {}
  bool Polled() const { return loader.Chip().commands == VrelCommandSet::Polled; }
  // Returns 0 when the loader takes the report, or an errno such as EPIPE or ENODEV.
  int Set(const Frame &frame) { return loader.OnSetFeature(frame.data(), frame.size(), now); }
  Frame Get(int *result = nullptr, std::size_t length = 8) {
    // Prefilled with 0xEE, so any byte the loader leaves unwritten shows up in a comparison.
    Frame answer(length, 0xEE);
    const int r = loader.OnGetFeature(answer.data(), answer.size(), now);
    if (result != nullptr) *result = r;
    return answer;
  }
  // Sends frame, waits, and reads the answer.
  Frame Ask(Frame frame, milliseconds wait = milliseconds(200)) {
    // On a polled chip, codes below 0x20 are moved up, so 0x01 becomes 0x21 and Password()'s 0x02
    // becomes 0x22. Codes already at or above 0x20, such as 0x20 or 0x2A, pass unchanged.
    if (Polled() && frame[0] < 0x20) frame[0] = static_cast<uint8_t>(frame[0] + 0x20);
    Set(frame);
    // Only emulated time moves. A wait shorter than the command's work leaves a busy answer.
    now += wait;
    if (Polled()) {
      // A polled chip answers only after the 0x2A fetch, read 10 ms later.
      Set(Command(0x2A));
      now += milliseconds(10);
    }
    return Get();
  }
  // Ready for commands: in ISP mode on a polled chip, the password given.
  void Open() {
    // On a polled chip, ISP mode is entered with 0x20, which Ask leaves as it is, before the
    // password is given.
    if (Polled()) Ask(Command(0x20));
    Ask(Password());
  }
  // Erases from word 0 with count 1, waiting the chip's own erase time so the answer read is no
  // longer busy.
  void Erase() { Ask(Command(0x04, 0, 0, 1), milliseconds(loader.Chip().eraseMs)); }

  VrelBootloader loader;
  // The real clock gives only a starting point. Tests move now forward by hand, and the loader
  // sees only the times passed to it.
  Clock::time_point now = Clock::now();
};

const Frame kAcked = {0xFA, 0xFA, 0xFA, 0xFA};
// The status is everything after the four echoed bytes, i.e. bytes 4 to the end.
Frame Status(const Frame &answer) { return Frame(answer.begin() + 4, answer.end()); }

TEST(VrelBootloader, AnErasedProgramAreaSumsToTheChipsBlankChecksum) {
  struct Row {
    const char *chip;
    uint8_t variant;
    uint32_t programBytes;
    uint16_t blank;
  };
  const Row rows[] = {
      {"Vrel-27", 0, 0x4000, 0xB0B0}, {"Vrel-32", 1, 0x3F00, 0xB1B0}, {"Vrel-24", 0, 0x1F00, 0xD21F},
      {"Vrel-26", 1, 0x1E00, 0xD31F}, {"Vrel-21", 0, 0x5000, 0xA138}, {"Vrel-15", 0, 0x3F00, 0xB1B0},
      {"Vrel-11", 0, 0x1E00, 0xD31F}, {"Vrel-10", 0, 0x5000, 0xA138}, {"Vrel-08", 0, 0x1E00, 0xD31F},
      {"Vrel-07", 0, 0x1A00, 0xD69D}, {"Vrel-07", 1, 0x1A00, 0xD69D}, {"Vrel-09", 0, 0x7400, 0x8542},
      {"Vrel-05", 0, 0x7600, 0x7ACC}, {"Zenk-01", 0, 0x1A00, 0xD69D},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.chip) + " variant " + std::to_string(row.variant));
    Device device(ConfigFor(row.chip, row.variant));
    EXPECT_EQ(device.loader.ProgramBytes(), row.programBytes);
    const Frame before = device.loader.Flash();
    // Power-on flash must not already sum to blank; otherwise a skipped erase would pass
    // unnoticed.
    EXPECT_NE(device.loader.ProgramChecksum(), row.blank) << "power-on flash should not look erased";
    device.Open();
    // Polled chips echo the moved-up code, so the expected first byte adds 0x20.
    const uint8_t set = device.Polled() ? 0x20 : 0x00;
    // The count does not matter at start 0.
    const Frame status = device.Ask(Command(0x04, 0, 0, 0x12), milliseconds(device.loader.Chip().eraseMs));
    EXPECT_EQ(status, (Frame{static_cast<uint8_t>(set + 0x04), 0xAA, 0x55, 0x00, 0xFA, 0xFA, 0xFA, 0xFA}));
    const Frame sum = device.Ask(Command(0x06));
    EXPECT_EQ(Frame(sum.begin(), sum.begin() + 6), (Frame{static_cast<uint8_t>(set + 0x06), 0xAA, 0x55, 0x00, 0xFA, 0xFA}));
    EXPECT_EQ(SumOf(sum), row.blank);

    const Frame after = device.loader.Flash();
    const uint32_t boot = device.loader.Chip().bootBytes;
    // The erase spares the first bootBytes and everything from programBytes up, and fills only the
    // bytes between with 0xFF.
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + boot, after.begin())) << "boot loader bytes erased";
    EXPECT_TRUE(std::all_of(after.begin() + boot, after.begin() + row.programBytes, [](uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(std::equal(before.begin() + row.programBytes, before.end(), after.begin() + row.programBytes))
        << "erased past the program area";
  }
}

TEST(VrelBootloader, DataReportsProgramFromTheAnnouncedWordButNeverTheBootLoadersBytes) {
  Device device(ConfigFor("Vrel-24"));
  device.Ask(Password());
  device.Erase();
  // Word 8 is byte 16. The two announced 8-byte reports therefore land at bytes 16 to 31, and byte
  // 32 stays erased.
  EXPECT_EQ(Status(device.Ask(Command(0x05, 0, 8, 2), milliseconds(3))), kAcked);
  const Frame first = {1, 2, 3, 4, 5, 6, 7, 8};
  const Frame second = Password();  // looks like a command: must still be taken as data
  // The data reports are sent without reading an answer, 1 ms apart; a shorter gap stalls, as a
  // later test shows.
  device.Set(first);
  device.now += milliseconds(1);
  device.Set(second);
  device.now += milliseconds(1);
  Frame flash = device.loader.Flash();
  EXPECT_EQ(Frame(flash.begin() + 16, flash.begin() + 24), first);
  EXPECT_EQ(Frame(flash.begin() + 24, flash.begin() + 32), second);
  EXPECT_EQ(flash[32], 0xFF);
  EXPECT_TRUE(device.loader.InBootLoader()) << "the password-like data report was taken as a command";

  // A report at word 0 leaves the first 16 bytes alone.
  const Frame programmed = device.loader.Flash();
  // The snapshot is taken after programming, so only the report at word 0 could change these
  // bytes.
  const Frame boot(programmed.begin(), programmed.begin() + 16);
  device.Ask(Command(0x05, 0, 0, 1), milliseconds(3));
  device.Set(Frame(8, 0x00));
  device.now += milliseconds(1);
  flash = device.loader.Flash();
  EXPECT_EQ(Frame(flash.begin(), flash.begin() + 16), boot);

  // The checksum is the byte sum of the program area, the boot loader's bytes included.
  EXPECT_EQ(SumOf(device.Ask(Command(0x06))), VrelBootloader::ByteSum(flash.data(), 0x1F00));
  // 0x07 leaves the boot loader; no answer is read for it.
  device.Set(Command(0x07));
  EXPECT_FALSE(device.loader.InBootLoader());
}

TEST(VrelBootloader, ProgrammingCannotSetBitsAndAnnouncementsMustFitTheFlash) {
  Device device(ConfigFor("Vrel-11"));
  device.Ask(Password());
  const Frame before = device.loader.Flash();
  device.Ask(Command(0x05, 0, 8, 1), milliseconds(3));
  // Programming can only clear bits, so 0xFF bytes leave the power-on flash as it was.
  device.Set(Frame(8, 0xFF));
  EXPECT_EQ(device.loader.Flash(), before);
  // 0x2800 bytes of flash: word 0x13FC + 1 report ends exactly at the top, one more does not fit.
  EXPECT_EQ(Status(device.Ask(Command(0x05, 0, 0x13FC, 1), milliseconds(3))), kAcked);
  device.now += milliseconds(1);
  device.Set(Frame(8, 0x00));
  // Two reports from 0x13FC would end at 0x2808, past the top, so the announcement is refused with
  // a zero status.
  EXPECT_EQ(Status(device.Ask(Command(0x05, 0, 0x13FC, 2), milliseconds(3))), (Frame{0, 0, 0, 0}));
  // A count of zero is refused too, even where the start fits.
  EXPECT_EQ(Status(device.Ask(Command(0x05, 0, 8, 0), milliseconds(3))), (Frame{0, 0, 0, 0}));
}

TEST(VrelBootloader, VersionCarriesTheVariantWhichPicksTheProgramArea) {
  Device zero(ConfigFor("Vrel-24"));
  // No password has been given here, yet version is answered in full. Its last status byte is the
  // variant: 00 for variant 0, 01 below for variant 1.
  EXPECT_EQ(zero.Ask(Command(0x01), milliseconds(5)), (Frame{0x01, 0xAA, 0x55, 0x00, 0x00, 0x02, 0x00, 0x00}));
  Device one(ConfigFor("Vrel-24", 1));
  EXPECT_EQ(Status(one.Ask(Command(0x01), milliseconds(5))), (Frame{0x00, 0x02, 0x00, 0x01}));
  // Variant 1 shrinks the program area to 0x1E00, from variant 0's 0x1F00.
  EXPECT_EQ(one.loader.ProgramBytes(), 0x1E00u);
  VrelConfig config = ConfigFor("Vrel-08");
  // A configured version replaces all four status bytes of the version answer.
  config.version = std::array<uint8_t, 4>{0x00, 0x08, 0x07, 0x01};
  Device given(config);
  EXPECT_EQ(Status(given.Ask(Command(0x01), milliseconds(5))), (Frame{0x00, 0x08, 0x07, 0x01}));
}

TEST(VrelBootloader, CodeOptionIsWrittenInTwoPartsAndReadBackInTwo) {
  Device device(ConfigFor("Vrel-15"));
  device.Ask(Password());
  // Option parts 0 and 1 each read four of the eight option bytes.
  EXPECT_EQ(device.Ask(Command(0x09, 0), milliseconds(0)), (Frame{0x09, 0xAA, 0x55, 0x00, 0xC3, 0x5A, 0xFF, 0xFF}));
  EXPECT_EQ(device.Ask(Command(0x09, 1), milliseconds(0)), (Frame{0x09, 0xAA, 0x55, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(device.Ask(Frame{0x08, 0xAA, 0x55, 0x00, 0x11, 0x22, 0x33, 0x44}, milliseconds(0)),
            (Frame{0x08, 0xAA, 0x55, 0x00, 0xFA, 0xFA, 0xFA, 0xFA}));
  EXPECT_EQ(device.loader.CodeOption(), (Frame{0xC3, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}))
      << "the first half alone must not change the option";
  // The write of part 1 commits all eight bytes but takes time. At 29 ms the answer is still busy;
  // one more millisecond later it is acknowledged, so the write takes 30 ms.
  EXPECT_EQ(Status(device.Ask(Frame{0x08, 0xAA, 0x55, 0x01, 0x55, 0x66, 0xBF, 0x88}, milliseconds(29))),
            (Frame{0xF0, 0xF0, 0xF0, 0xF0}));
  device.now += milliseconds(1);
  EXPECT_EQ(device.Get(), (Frame{0x08, 0xAA, 0x55, 0x01, 0xFA, 0xFA, 0xFA, 0xFA}));
  EXPECT_EQ(device.loader.CodeOption(), (Frame{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xBF, 0x88}));
  EXPECT_EQ(Status(device.Ask(Command(0x09, 1), milliseconds(0))), (Frame{0x55, 0x66, 0xBF, 0x88}));
}

TEST(VrelBootloader, NothingButTheVersionIsAnsweredBeforeThePasswordMatched) {
  VrelConfig config = ConfigFor("Vrel-24");
  config.startInBootLoader = false;
  Device device(config);
  // Outside the boot loader, boot loader commands read back as all zeros.
  EXPECT_EQ(device.Ask(Command(0x01)), Frame(8, 0)) << "user firmware must not answer boot loader commands";
  Frame almost(kEntry.begin(), kEntry.end());
  // Flipping one bit of the entry frame's last byte must not enter the boot loader.
  almost[7] ^= 1;
  device.Set(almost);
  EXPECT_FALSE(device.loader.InBootLoader());
  device.Set(Frame(kEntry.begin(), kEntry.end()));
  EXPECT_TRUE(device.loader.InBootLoader());

  // Version is the one command answered before the password.
  EXPECT_EQ(Status(device.Ask(Command(0x01))), (Frame{0x00, 0x02, 0x00, 0x00}));
  const Frame before = device.loader.Flash();
  const Frame refused = {0, 0, 0, 0};
  // Each protected command is refused with a zero status, even after 1000 ms. The checks after the
  // loop show none of them changed flash or option.
  for (const Frame &command : {Command(0x03), Command(0x04, 0, 0, 1), Command(0x05, 0, 8, 1), Command(0x06),
                               Command(0x06, 1, 0x0F00), Command(0x08, 1), Command(0x09, 0)}) {
    SCOPED_TRACE(static_cast<int>(command[0]));
    EXPECT_EQ(Status(device.Ask(command, milliseconds(1000))), refused);
  }
  Frame wrong = Password();
  // A password one bit off is refused, and the loader stays locked.
  wrong[7] ^= 0x01;
  EXPECT_EQ(Status(device.Ask(wrong)), refused);
  device.now += milliseconds(1000);
  EXPECT_EQ(device.loader.Flash(), before);
  EXPECT_EQ(device.loader.CodeOption(), (Frame{0xC3, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Status(device.Ask(Password())), kAcked);
  // After the right password, a command refused before is now acknowledged.
  EXPECT_EQ(Status(device.Ask(Command(0x03))), kAcked);
}

TEST(VrelBootloader, AnswersAreBusyUntilTheWorkIsDone) {
  struct Row {
    Frame command;
    milliseconds work;
  };
  Device device(ConfigFor("Vrel-21"));
  device.Ask(Password());
  const Row rows[] = {{Command(0x01), milliseconds(2)},
                      {Password(), milliseconds(2)},
                      {Command(0x03), milliseconds(2)},
                      {Command(0x04, 0, 0, 1), milliseconds(2000)},
                      {Command(0x06), milliseconds(100)},
                      {Command(0x05, 0, 8, 1), milliseconds(2)}};
  for (const Row &row : rows) {
    SCOPED_TRACE(static_cast<int>(row.command[0]));
    // Read 1 ms before the work ends, the answer echoes the command's first four bytes with a busy
    // status. One millisecond later the status is no longer busy. On this chip erase works 2000 ms
    // and the checksum 100 ms.
    const Frame early = device.Ask(row.command, row.work - milliseconds(1));
    EXPECT_EQ(Frame(early.begin(), early.begin() + 4), Frame(row.command.begin(), row.command.begin() + 4));
    EXPECT_EQ(Status(early), (Frame{0xF0, 0xF0, 0xF0, 0xF0}));
    device.now += milliseconds(1);
    EXPECT_NE(Status(device.Get()), (Frame{0xF0, 0xF0, 0xF0, 0xF0}));
  }
}

TEST(VrelBootloader, ADataReportTooSoonAfterThePreviousStalls) {
  Device device(ConfigFor("Vrel-08"));
  device.Ask(Password());
  device.Ask(Command(0x05, 0, 8, 2), milliseconds(3));
  const Frame data(8, 0x00);
  EXPECT_EQ(device.Set(data), 0);
  // One microsecond short of writeUs, the second data report is refused with EPIPE and not
  // written. One microsecond later a report is taken.
  device.now += std::chrono::microseconds(device.loader.Chip().writeUs - 1);
  EXPECT_EQ(device.Set(data), EPIPE);
  device.now += std::chrono::microseconds(1);
  EXPECT_EQ(device.Set(data), 0);
  const Frame flash = device.loader.Flash();
  // Only two reports landed, at bytes 16 to 31, so the stalled one did not use up one of the two
  // announced.
  EXPECT_EQ(Frame(flash.begin() + 16, flash.begin() + 32), Frame(16, 0x00));
}

TEST(VrelBootloader, PageEraseAndTheChecksumToThePagesEnd) {
  Device device(ConfigFor("Vrel-07"));
  device.Ask(Password());
  const Frame before = device.loader.Flash();
  // The page erase is sent with Set alone, since only the checksums below read answers. Word
  // 0x0F00 is byte 0x1E00.
  device.Set(Command(0x04, 0, 0x0F00, 1));
  device.now += milliseconds(50);
  // Part 1 sums from the given word to the page's end. That is 512 bytes of 0xFF: 512 × 255 =
  // 0x1FE00, kept to 16 bits as 0xFE00.
  EXPECT_EQ(SumOf(device.Ask(Command(0x06, 1, 0x0F00))), 0xFE00);  // 256 erased words
  // The last 4 words are 8 bytes: 8 × 255 = 0x07F8.
  EXPECT_EQ(SumOf(device.Ask(Command(0x06, 1, 0x0FFC))), 0x07F8);  // the last 4 of them
  const Frame after = device.loader.Flash();
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 0x1E00, after.begin()));
  // ProgramChecksum covers 0x1A00 bytes, below the erased page, so it still equals the sum taken
  // before the erase.
  EXPECT_EQ(device.loader.ProgramChecksum(), VrelBootloader::ByteSum(before.data(), 0x1A00));
}

// One pass through everything a programming host does, on any boot loader
// configuration, with every transfer recorded by name ("set erase", "get
// option-read#2") in the order it happened.
struct Transfer {
  std::string what;
  // The errno from Set or Get. The last two log entries reuse it for the loader's state, 1 or 0.
  int result;
  Frame answer;
};

std::vector<Transfer> RunJob(VrelConfig config) {
  Device device(std::move(config));
  const bool polled = device.Polled();
  std::vector<Transfer> log;
  std::map<std::string, int> seen;
  // Numbers each step's occurrences from 1, so the third option-read is "option-read#3". Fetches
  // are counted the same way across the whole job, so "fetch#2" is the job's second fetch.
  const auto name = [&](const std::string &what) { return what + "#" + std::to_string(++seen[what]); };
  const auto exchange = [&](const std::string &step, Frame command, milliseconds wait) {
    if (polled && command[0] < 0x20) command[0] = static_cast<uint8_t>(command[0] + 0x20);
    const std::string what = name(step);
    // A polled command first goes through the same code shift as Ask.
    log.push_back({"set " + what, device.Set(command), {}});
    device.now += wait;
    if (polled) {
      log.push_back({"set " + name("fetch"), device.Set(Command(0x2A)), {}});
      device.now += milliseconds(10);
    }
    int result = 0;
    Frame answer = device.Get(&result);
    log.push_back({"get " + what, result, answer});
  };
  if (polled) exchange("isp", Command(0x20), milliseconds(10));
  exchange("version", Command(0x01), milliseconds(10));
  exchange("password", Password(), milliseconds(10));
  exchange("encryption", Command(0x03), milliseconds(10));
  // Erase from word 0 with count 0x1F, waiting the chip's erase time so its answer is ready.
  exchange("erase", Command(0x04, 0, 0, 0x1F), milliseconds(device.loader.Chip().eraseMs));
  exchange("blank", Command(0x06), milliseconds(300));
  // Polled chips announce data from word 4 and direct chips from word 8, matching the boot bytes
  // each keeps.
  exchange("program", Command(0x05, 0, polled ? 4 : 8, 2), milliseconds(10));
  for (int k = 0; k < 2; ++k) {
    const std::string what = name("data");
    // A direct chip gets no read per data report. A polled chip has each report followed by a get
    // that shows its acknowledgement.
    log.push_back({"set " + what, device.Set(Frame(8, static_cast<uint8_t>(0x10 + k))), {}});
    device.now += milliseconds(1);
    if (polled) {
      int result = 0;
      Frame answer = device.Get(&result);
      log.push_back({"get " + what, result, answer});
    }
  }
  exchange("option-read", Command(0x09, 0), milliseconds(0));
  exchange("option-read", Command(0x09, 1), milliseconds(0));
  // The two option halves are written, then read back. The fourth option-read must return the
  // second half as written.
  exchange("option-write", Frame{0x08, 0xAA, 0x55, 0x00, 0x01, 0x02, 0x03, 0x04}, milliseconds(0));
  exchange("option-write", Frame{0x08, 0xAA, 0x55, 0x01, 0x05, 0x06, 0xFF, 0x08}, milliseconds(100));
  exchange("option-read", Command(0x09, 0), milliseconds(0));
  exchange("option-read", Command(0x09, 1), milliseconds(0));
  exchange("verify", Command(0x06), milliseconds(300));
  // Leaving the boot loader is 0x27 on a polled chip and 0x07 on a direct one; it is only sent,
  // never answered.
  log.push_back({"set return#1", device.Set(Command(polled ? 0x27 : 0x07)), {}});
  // Pseudo-transfers: the loader's state is stored as the result, and here the code option as the
  // answer.
  log.push_back({"in boot loader", device.loader.InBootLoader() ? 1 : 0, device.loader.CodeOption()});
  log.push_back({"gone", device.loader.Gone() ? 1 : 0, {}});
  return log;
}

TEST(VrelBootloader, AWholeJobAnswersEveryStepAndKeepsAJournal) {
  for (const char *chip : {"Vrel-24", "Vrel-09"}) {
    SCOPED_TRACE(chip);
    std::map<std::string, Transfer> job;
    for (const Transfer &t : RunJob(ConfigFor(chip))) {
      job[t.what] = t;
      // Only real transfers must return 0; the two state entries hold flags instead.
      if (t.what.rfind("set ", 0) == 0 || t.what.rfind("get ", 0) == 0) {
        EXPECT_EQ(t.result, 0) << t.what;
      }
    }
    EXPECT_EQ(Status(job["get password#1"].answer), kAcked);
    EXPECT_EQ(Status(job["get option-read#4"].answer), (Frame{0x05, 0x06, 0xFF, 0x08}));
    EXPECT_EQ(job["in boot loader"].result, 0);
    // The written option survives leaving the boot loader.
    EXPECT_EQ(job["in boot loader"].answer, (Frame{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xFF, 0x08}));
  }

  const VrelConfig config = ConfigFor("Vrel-24");
  Device device(config);
  device.Ask(Command(0x01));
  device.Ask(Password());
  device.Ask(Command(0x05, 0, 8, 3), milliseconds(3));
  for (int k = 0; k < 3; ++k) {
    device.Set(Frame(8, 0));
    device.now += milliseconds(1);
  }
  device.Get();
  // Each command shows up once with the second field false when it is sent, and once with it true
  // when its answer is read. The three data reports fold into one entry with count 3, and the last
  // Get adds another Program entry.
  const std::vector<VrelJournalEntry> expected = {
      {VrelStep::Version, false, false, false, 1}, {VrelStep::Version, true, false, false, 1},
      {VrelStep::Password, false, false, false, 1}, {VrelStep::Password, true, false, false, 1},
      {VrelStep::Program, false, false, false, 1}, {VrelStep::Program, true, false, false, 1},
      {VrelStep::Data, false, false, false, 3},     {VrelStep::Program, true, false, false, 1},
  };
  EXPECT_EQ(device.loader.Journal(), expected);
}

TEST(VrelFaults, EachKnobChangesItsStepAndNothingBefore) {
  struct Row {
    const char *chip;
    const char *fault;
    const char *hit;  // the first transfer that differs from a job without faults
    std::function<void(const Transfer &)> check;
  };
  // Checks the differing transfer's errno.
  const auto fails = [](int error) { return [error](const Transfer &t) { EXPECT_EQ(t.result, error); }; };
  // Checks one answer byte; at() fails the check rather than reading past a short answer.
  const auto byte = [](std::size_t at, uint8_t value) {
    return [at, value](const Transfer &t) { EXPECT_EQ(t.answer.at(at), value); };
  };
  const Row rows[] = {
      {"Vrel-24", "fail-write:password", "set password#1", fails(EPIPE)},
      {"Vrel-24", "fail-read:version", "get version#1", fails(EPIPE)},
      {"Vrel-24", "garble:version", "get version#1", byte(3, 0x01)},
      {"Vrel-24", "nak:password", "get password#1", byte(7, 0xFB)},
      {"Vrel-24", "nak:encryption", "get encryption#1", byte(7, 0xFB)},
      {"Vrel-24", "fail-write:erase", "set erase#1", fails(EPIPE)},
      {"Vrel-24", "nak:erase", "get erase#1", byte(7, 0xFB)},
      {"Vrel-24", "fail-read:erase", "get erase#1", fails(EPIPE)},
      {"Vrel-24", "badsum:blank", "get blank#1", byte(6, 0x20)},  // 0xD21F + 1
      {"Vrel-24", "nak:blank", "get blank#1", byte(5, 0xFB)},
      {"Vrel-24", "no-erase", "get blank#1", [](const Transfer &t) { EXPECT_NE(SumOf(t.answer), 0xD21F); }},
      {"Vrel-24", "garble:program", "get program#1", byte(3, 0x01)},
      {"Vrel-24", "accept-data:1", "set data#2", fails(EPIPE)},
      {"Vrel-24", "fail-write:data#2", "set data#2", fails(EPIPE)},
      {"Vrel-24", "vanish-data:1", "set data#2", fails(ENODEV)},
      {"Vrel-24", "fail-read:option-read#2", "get option-read#2", fails(EPIPE)},
      {"Vrel-24", "garble:option-read#2", "get option-read#2", byte(3, 0x00)},
      {"Vrel-24", "nak:option-write#2", "get option-write#2", byte(7, 0xFB)},
      {"Vrel-24", "option-stuck", "get option-read#3", byte(4, 0xC3)},  // the old byte 0; 0x01 was written
      {"Vrel-24", "badsum:verify", "get verify#1", [](const Transfer &) {}},
      {"Vrel-24", "stuck:0x10", "get verify#1", [](const Transfer &) {}},
      {"Vrel-24", "fail-write:return", "set return#1", fails(EPIPE)},
      {"Vrel-24", "vanish:return", "set return#1", fails(ENODEV)},
      {"Vrel-09", "fail-write:isp", "set isp#1", fails(EPIPE)},
      {"Vrel-09", "garble:isp#1", "get isp#1", byte(3, 0x01)},
      {"Vrel-09", "fail-write:fetch#2", "set fetch#2", fails(EPIPE)},
      {"Vrel-09", "busy:version:1", "get version#1", byte(4, 0xF0)},
      {"Vrel-09", "fail-read:password", "get password#1", fails(EPIPE)},
      {"Vrel-09", "nak:erase", "get erase#1", byte(7, 0xFB)},
      {"Vrel-09", "badsum:blank", "get blank#1", byte(6, 0x43)},  // 0x8542 + 1
      {"Vrel-09", "ack-late:1", "get data#1", byte(4, 0xF0)},
      {"Vrel-09", "no-ack:2", "get data#2", byte(4, 0xF0)},
      {"Vrel-09", "fail-read:data#2", "get data#2", fails(EPIPE)},
      {"Vrel-09", "option-stuck", "get option-read#3", byte(4, 0xC3)},
      {"Vrel-09", "fail-write:return", "set return#1", fails(EPIPE)},
  };
  // The same job runs clean and with one fault spec. The first transfer whose result or answer
  // differs must be the row's hit, and must pass its check.
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.chip) + " " + row.fault);
    const std::vector<Transfer> clean = RunJob(ConfigFor(row.chip));
    VrelConfig config = ConfigFor(row.chip);
    std::string error;
    ASSERT_TRUE(ParseVrelFaults(row.fault, config.faults, error)) << error;
    const std::vector<Transfer> job = RunJob(config);
    // A fault may change results but must not add or drop transfers, or the two logs would not
    // line up.
    ASSERT_EQ(job.size(), clean.size());
    std::size_t i = 0;
    while (i < job.size() && job[i].result == clean[i].result && job[i].answer == clean[i].answer) ++i;
    ASSERT_LT(i, job.size()) << "the fault changed nothing";
    EXPECT_EQ(job[i].what, row.hit);
    row.check(job[i]);
  }
}

TEST(VrelPolled, AnswersComeOnlyThroughTheFetchAfterTheBusyReads) {
  VrelConfig config = ConfigFor("Vrel-09");
  // With three busy reads configured, every fetched answer first reads busy three times, unless a
  // step's own busy fault overrides that count.
  config.busyAnswers = 3;
  std::string error;
  ASSERT_TRUE(ParseVrelFaults("busy:password:0", config.faults, error)) << error;
  Device device(config);
  const Frame busy = {0x20, 0xAA, 0x55, 0x00, 0xF0, 0xF0, 0xF0, 0xF0};
  const Frame acked = {0x20, 0xAA, 0x55, 0x00, 0xFA, 0xFA, 0xFA, 0xFA};

  // 0x21 is version in polled form, but outside ISP mode nothing is answered, even after a fetch.
  device.Set(Command(0x21));
  device.Set(Command(0x2A));
  device.now += milliseconds(10);
  EXPECT_EQ(device.Get(), Frame(8, 0)) << "nothing is answered before ISP mode";
  // The direct form 0x01 is ignored by this polled chip.
  device.Set(Command(0x01));
  device.now += milliseconds(10);
  EXPECT_EQ(device.Get(), Frame(8, 0)) << "the direct command set is not this boot loader's";

  device.Set(Command(0x20));
  device.now += milliseconds(10);
  EXPECT_EQ(device.Get(), Frame(8, 0)) << "no fetch yet";
  device.Set(Command(0x2A));
  // Three busy reads of the ISP answer, then the acknowledged answer.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(device.Get(), busy) << i;
  EXPECT_EQ(device.Get(), acked);
  EXPECT_EQ(device.Get(), acked) << "the answer stays until the next command";
  EXPECT_EQ(Status(device.Ask(Password(), milliseconds(5))), kAcked) << "busy:password:0 overrides busy=3";
  // Work that is not done yet is busy too, however many busy reads were given.
  device.Set(Command(0x26));
  device.Set(Command(0x2A));
  device.now += milliseconds(59);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(device.Get()[4], 0xF0) << i;
  device.now += milliseconds(50);
  EXPECT_EQ(device.Get()[4], 0xFA);

  const std::vector<VrelJournalEntry> expected = {
      {VrelStep::Version, false, false, false, 1}, {VrelStep::Fetch, false, false, false, 1},
      {VrelStep::Other, true, false, false, 1},    {VrelStep::Other, false, false, false, 1},
      {VrelStep::Other, true, false, false, 1},    {VrelStep::Isp, false, false, false, 1},
      {VrelStep::Other, true, false, false, 1},    {VrelStep::Fetch, false, false, false, 1},
      {VrelStep::Isp, true, false, true, 3},       {VrelStep::Isp, true, false, false, 2},
  };
  const std::vector<VrelJournalEntry> journal = device.loader.Journal();
  // Only the leading entries are compared; the checksum's reads after them add more.
  ASSERT_GE(journal.size(), expected.size());
  EXPECT_EQ(std::vector<VrelJournalEntry>(journal.begin(), journal.begin() + expected.size()), expected);
}

TEST(VrelPolled, DataFollowTheFetchedEnableProgramAndAreAcknowledgedLateOrNever) {
  VrelConfig config = ConfigFor("Vrel-09");
  std::string error;
  // Two fault specs joined with '+'.
  ASSERT_TRUE(ParseVrelFaults("ack-late:2+no-ack:2", config.faults, error)) << error;
  Device device(config);
  device.Open();
  device.Erase();
  device.Set(Command(0x25, 0, 4, 2));  // the first data word is 4: the boot loader keeps 8 bytes
  device.now += milliseconds(5);
  device.Set(Command(0x2A));  // a fetch, not data: the host has not had the answer yet
  device.now += milliseconds(10);
  EXPECT_EQ(device.Get(), (Frame{0x25, 0xAA, 0x55, 0x00, 0xFA, 0xFA, 0xFA, 0xFA}));
  const Frame unacknowledged = {0x25, 0xAA, 0x55, 0x00, 0xF0, 0xF0, 0xF0, 0xF0};
  device.Set(Frame(8, 0x11));
  device.now += milliseconds(1);
  // The first data report reads unacknowledged twice, then acknowledged.
  EXPECT_EQ(device.Get(), unacknowledged);
  EXPECT_EQ(device.Get(), unacknowledged);
  EXPECT_EQ(device.Get(), (Frame{0x25, 0xAA, 0x55, 0x00, 0xFA, 0xFA, 0xFA, 0xFA}));
  device.Set(Frame(8, 0x22));
  device.now += milliseconds(1);
  // The second data report is never acknowledged, however often it is read.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(device.Get(), unacknowledged) << i;
  const Frame flash = device.loader.Flash();
  EXPECT_EQ(Frame(flash.begin(), flash.begin() + 8), (Frame{0x40, 0x3A, 0x85, 0x00, 0x3B, 0x00, 0x00, 0x00}));
  // Word 4 is byte 8, where the first report landed; the second report's bytes 16 to 23 stay
  // erased.
  EXPECT_EQ(Frame(flash.begin() + 8, flash.begin() + 16), Frame(8, 0x11));
  EXPECT_EQ(Frame(flash.begin() + 16, flash.begin() + 24), Frame(8, 0xFF)) << "a report never acknowledged is lost";
}

TEST(VrelOptionPage, TheCodeOptionIsThePagesLastSixteenBytes) {
  Device device(ConfigFor("Vrel-07"));
  device.Open();
  const Frame tail = {0x9C, 0x3E, 0x71, 0x0F, 0x55, 0x2D, 0xFF, 0xFF, 0xFF, 0xFF, 0x6B, 0x5A, 0xFF, 0xFF, 0xA6, 0xFF};
  Frame read;
  // The option is read in four parts of four bytes, each answer echoing its part number in byte 3.
  for (uint8_t part = 0; part < 4; ++part) {
    const Frame answer = device.Ask(Command(0x09, part), milliseconds(0));
    EXPECT_EQ(Frame(answer.begin(), answer.begin() + 4), (Frame{0x09, 0xAA, 0x55, part}));
    read.insert(read.end(), answer.begin() + 4, answer.end());
  }
  EXPECT_EQ(read, tail);
  Frame flash = device.loader.Flash();
  // The flash is 0x2000 bytes, so 0x1FF0 starts its last 16 bytes.
  EXPECT_EQ(Frame(flash.begin() + 0x1FF0, flash.end()), tail);
  EXPECT_EQ(device.loader.CodeOption(), tail);
  // This chip's option lives in flash, so the option write command is refused.
  EXPECT_EQ(Status(device.Ask(Command(0x08, 0), milliseconds(0))), (Frame{0, 0, 0, 0})) << "no option register";

  // The host rewrites the page: erase it, program its last four words.
  device.Ask(Command(0x04, 0, 0x0F00, 1), milliseconds(50));
  // Erasing the last page clears the option with it.
  EXPECT_EQ(device.loader.CodeOption(), Frame(16, 0xFF));
  const Frame words = {0x01, 0x02, 0x6B, 0x5B, 0x05, 0x06, 0xA7, 0x08};
  // Word 0x0FFC is byte 0x1FF8, so this one report fills the option's last eight bytes.
  EXPECT_EQ(Status(device.Ask(Command(0x05, 0, 0x0FFC, 1), milliseconds(5))), kAcked);
  device.Set(words);
  device.now += milliseconds(1);
  const Frame option = device.loader.CodeOption();
  EXPECT_EQ(Frame(option.begin() + 8, option.end()), words);
  // The page checksum from word 0x0FFC covers exactly those eight bytes.
  EXPECT_EQ(SumOf(device.Ask(Command(0x06, 1, 0x0FFC))), VrelBootloader::ByteSum(words.data(), words.size()));
}

TEST(VrelOptionPage, ThePageStepsHaveTheirFaultsToo) {
  VrelConfig config = ConfigFor("Vrel-05");
  std::string error;
  // Faults here pick single occurrences: the first page-sum, the second page-erase, the second
  // page-sum.
  ASSERT_TRUE(ParseVrelFaults("badsum:page-sum#1+fail-write:page-erase#2+garble:page-sum#2", config.faults, error));
  Device device(config);
  device.Open();
  const Frame flash = device.loader.Flash();
  // Word 0x3F00 is byte 0x7E00; the page is 0x200 bytes long.
  const uint16_t page = VrelBootloader::ByteSum(flash.data() + 0x7E00, 0x200);
  // The first page-sum answer carries the true sum plus one.
  EXPECT_EQ(SumOf(device.Ask(Command(0x06, 1, 0x3F00))), static_cast<uint16_t>(page + 1));
  // The second is garbled; byte 3 reads 0x00 although part 1 was sent.
  EXPECT_EQ(device.Ask(Command(0x06, 1, 0x3F00))[3], 0x00);
  EXPECT_EQ(device.Set(Command(0x04, 0, 0x3F00, 1)), 0);
  // The first page erase is taken; the second fails on its write with EPIPE.
  EXPECT_EQ(device.Set(Command(0x04, 0, 0x3F00, 1)), EPIPE);
}

TEST(VrelOptionPage, ChipsWithoutAnEraseStepEraseWhatTheyAnnounce) {
  for (const char *chip : {"Vrel-02", "Zenk-01"}) {
    SCOPED_TRACE(chip);
    Device device(ConfigFor(chip));
    device.Open();
    const Frame words = {0xFF, 0x00, 0xF0, 0x0F, 0x12, 0x34, 0xFF, 0xEE};
    // Without an erase step, announcing erases the words the announcement covers, so the words are
    // written over the old bytes rather than ANDed into them.
    device.Ask(Command(0x05, 0, 0x0FFC, 1), milliseconds(5));
    device.Set(words);
    device.now += milliseconds(1);
    device.Ask(Command(0x05, 0, 8, 2), milliseconds(5));
    // Two reports were announced at word 8, and both reports' 16 bytes were erased even though
    // only one 0xFF report followed.
    device.Set(Frame(8, 0xFF));
    const Frame flash = device.loader.Flash();
    EXPECT_EQ(Frame(flash.begin() + 0x1FF8, flash.end()), words) << "written over, not and-ed into the old bytes";
    EXPECT_EQ(Frame(flash.begin() + 16, flash.begin() + 32), Frame(16, 0xFF)) << "both reports' words erased";
  }
}

TEST(VrelLongReports, ShortCommandsInLongReportsAndDataReportsOf64Bytes) {
  Device device(ConfigFor("Vrel-05"));
  Frame padded(64, 0);
  const Frame version = Command(0x01);
  std::copy(version.begin(), version.end(), padded.begin());
  // An 8-byte command padded to 64 bytes is taken as a short command.
  device.Set(padded);
  device.now += milliseconds(5);
  Frame expected(64, 0);
  const Frame answer = {0x01, 0xAA, 0x55, 0x00, 0x00, 0x0A, 0x00, 0x00};
  std::copy(answer.begin(), answer.end(), expected.begin());
  // The answer is 64 bytes, zero past its first eight.
  EXPECT_EQ(device.Get(nullptr, 64), expected);

  device.Open();
  device.Erase();
  const Frame before = device.loader.Flash();
  // From word 0, two 64-byte reports cover bytes 0 to 127.
  EXPECT_EQ(Status(device.Ask(Command(0x05, 0, 0, 2), milliseconds(5))), kAcked);
  Frame first(64), second(64);
  for (int i = 0; i < 64; ++i) {
    first[i] = static_cast<uint8_t>(i);
    second[i] = static_cast<uint8_t>(0x80 + i);
  }
  device.Set(first);
  device.now += milliseconds(1);
  device.Set(second);
  const Frame flash = device.loader.Flash();
  // The first 16 bytes still hold the boot loader's bytes, so only first's bytes from 16 on land.
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 16, flash.begin())) << "the boot loader's bytes";
  EXPECT_TRUE(std::equal(first.begin() + 16, first.end(), flash.begin() + 16));
  EXPECT_TRUE(std::equal(second.begin(), second.end(), flash.begin() + 64));
  // On this chip the option is the flash's last 16 bytes.
  EXPECT_EQ(device.loader.CodeOption(), Frame(flash.begin() + 0x7FF0, flash.end()));
}

// The 32-byte block of the long 0x03 and 0x09: bytes 4-35 of a 64-byte report.
Frame Long(uint8_t code, const Frame &block = {}) {
  Frame frame(64, 0x77);  // the bytes past the block are what the host's buffer held
  frame[0] = code;
  frame[1] = 0xAA;
  frame[2] = 0x55;
  frame[3] = 0x00;
  // The block area is zeroed, and the given block is copied over its start; a shorter block leaves
  // zeros after it.
  std::fill(frame.begin() + 4, frame.begin() + 36, 0);
  std::copy(block.begin(), block.end(), frame.begin() + 4);
  return frame;
}

TEST(VrelOptionBlock, TheBlockIsWrittenAndReadWholeAndItsLastBitComesOnLate) {
  Device device(ConfigFor("Vrel-01"));
  device.Open();
  const auto readBlock = [&] {
    device.Set(Long(0x09));
    const Frame answer = device.Get(nullptr, 64);
    EXPECT_EQ(Frame(answer.begin(), answer.begin() + 4), (Frame{0x09, 0xAA, 0x55, 0x00}));
    // The bytes past the block read zero, whatever the request held there.
    EXPECT_EQ(Frame(answer.begin() + 36, answer.end()), Frame(28, 0));
    return Frame(answer.begin() + 4, answer.begin() + 36);
  };
  Frame block = readBlock();
  EXPECT_EQ(block.back(), 0xFE);
  EXPECT_EQ(block, device.loader.CodeOption());

  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(0x40 + i);
  block.back() = 0x81;  // bit 0 set, clear before
  device.Set(Long(0x03, block));
  // The write is acknowledged at once, before its last bit takes effect.
  EXPECT_EQ(Status(device.Get()), kAcked);
  Frame late = block;
  late.back() = 0x80;
  // Bit 0 of the last byte reads clear until 3200 ms have passed since the write: still clear at
  // 3199 ms, set at 3200.
  EXPECT_EQ(readBlock(), late);
  device.now += milliseconds(3199);
  EXPECT_EQ(readBlock(), late);
  device.now += milliseconds(1);
  EXPECT_EQ(readBlock(), block);

  block.back() = 0x00;  // clearing takes effect at once
  device.Set(Long(0x03, block));
  EXPECT_EQ(readBlock(), block);
  block.back() = 0x01;
  device.Set(Long(0x03, block));
  // The 3200 ms wait counts from this write.
  device.now += milliseconds(3200);
  EXPECT_EQ(readBlock(), block);
  block.back() = 0x03;  // bit 0 was set already: no wait
  device.Set(Long(0x03, block));
  EXPECT_EQ(readBlock(), block);
}

TEST(VrelFaults, TextForms) {
  VrelFaults faults;
  std::string error;
  EXPECT_TRUE(ParseVrelFaults("", faults, error));
  EXPECT_TRUE(ParseVrelFaults("nak:page-sum+fail-read:option-read#3+stuck:0x1F+no-erase+option-stuck", faults,
                              error))
      << error;
  // A step named without a number hits every occurrence, the seventh included.
  EXPECT_TRUE(faults.nak.Hits(VrelStep::PageSum, 7));
  EXPECT_TRUE(faults.failRead.Hits(VrelStep::OptionRead, 3));
  // A numbered step hits only that occurrence.
  EXPECT_FALSE(faults.failRead.Hits(VrelStep::OptionRead, 2));
  EXPECT_EQ(faults.stuckAddress, 0x1F);
  EXPECT_TRUE(faults.noErase && faults.optionStuck);
  // Each malformed spec is rejected, and error explains why.
  for (const char *bad : {"nak", "nak:", "nak:nothing", "nak:erase#0", "nak:erase#x", "accept-data:-1",
                          "stuck:0xZZ", "explode", "busy:version:3:4"}) {
    VrelFaults f;
    EXPECT_FALSE(ParseVrelFaults(bad, f, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

TEST(VrelPassword, PacksTwoDigitsPerByte) {
  // Each pair of decimal digits becomes one byte, read as two hex digits.
  EXPECT_EQ(PackIspPassword("20461379"), (std::array<uint8_t, 4>{0x20, 0x46, 0x13, 0x79}));
  // Seven characters, a non-digit or nine characters give no value.
  EXPECT_FALSE(PackIspPassword("2046137").has_value());
  EXPECT_FALSE(PackIspPassword("2046137a").has_value());
  EXPECT_FALSE(PackIspPassword("204613790").has_value());
}

}  // namespace
}  // namespace kvn::sim
