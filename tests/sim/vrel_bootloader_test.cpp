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
  return {code, 0xAA, 0x55, part, static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(b),
          static_cast<uint8_t>(b >> 8)};
}

Frame Password() {
  const std::array<uint8_t, 4> p = *PackIspPassword(KVN_ISP_PASSWORD);
  return {0x02, 0xAA, 0x55, 0x00, p[0], p[1], p[2], p[3]};
}

uint16_t SumOf(const Frame &answer) { return static_cast<uint16_t>(answer[6] | answer[7] << 8); }

VrelConfig ConfigFor(const char *chip, uint8_t variant = 0) {
  VrelConfig config;
  config.chip = FindVrelChip(chip);
  config.variant = variant;
  config.entryFrame = kEntry;
  config.password = *PackIspPassword(KVN_ISP_PASSWORD);
  config.startInBootLoader = true;
  return config;
}

// The boot loader with an emulated clock that the test moves on.
struct Device {
  explicit Device(VrelConfig config) : loader(std::move(config)) {}
  int Set(const Frame &frame) { return loader.OnSetFeature(frame.data(), frame.size(), now); }
  Frame Get(int *result = nullptr) {
    Frame answer(8, 0xEE);
    const int r = loader.OnGetFeature(answer.data(), answer.size(), now);
    if (result != nullptr) *result = r;
    return answer;
  }
  // Sends frame, waits, and reads the answer.
  Frame Ask(const Frame &frame, milliseconds wait = milliseconds(200)) {
    Set(frame);
    now += wait;
    return Get();
  }
  void Erase() {
    Ask(Command(0x04, 0, 0, 1), milliseconds(loader.Chip().eraseMs));
  }

  VrelBootloader loader;
  Clock::time_point now = Clock::now();
};

const Frame kAcked = {0xFA, 0xFA, 0xFA, 0xFA};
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
      {"Vrel-07", 0, 0x1A00, 0xD69D}, {"Vrel-07", 1, 0x1A00, 0xD69D},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.chip) + " variant " + std::to_string(row.variant));
    Device device(ConfigFor(row.chip, row.variant));
    EXPECT_EQ(device.loader.ProgramBytes(), row.programBytes);
    const Frame before = device.loader.Flash();
    EXPECT_NE(device.loader.ProgramChecksum(), row.blank) << "power-on flash should not look erased";
    EXPECT_EQ(Status(device.Ask(Password())), kAcked);
    device.Set(Command(0x04, 0, 0, 0x12));  // the count does not matter at start 0
    device.now += milliseconds(device.loader.Chip().eraseMs);
    const Frame status = device.Get();
    EXPECT_EQ(status, (Frame{0x04, 0xAA, 0x55, 0x00, 0xFA, 0xFA, 0xFA, 0xFA}));
    const Frame sum = device.Ask(Command(0x06));
    EXPECT_EQ(Frame(sum.begin(), sum.begin() + 6), (Frame{0x06, 0xAA, 0x55, 0x00, 0xFA, 0xFA}));
    EXPECT_EQ(SumOf(sum), row.blank);

    const Frame after = device.loader.Flash();
    const uint32_t boot = device.loader.Chip().bootBytes;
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
  EXPECT_EQ(Status(device.Ask(Command(0x05, 0, 8, 2), milliseconds(3))), kAcked);
  const Frame first = {1, 2, 3, 4, 5, 6, 7, 8};
  const Frame second = Password();  // looks like a command: must still be taken as data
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
  const Frame boot(programmed.begin(), programmed.begin() + 16);
  device.Ask(Command(0x05, 0, 0, 1), milliseconds(3));
  device.Set(Frame(8, 0x00));
  device.now += milliseconds(1);
  flash = device.loader.Flash();
  EXPECT_EQ(Frame(flash.begin(), flash.begin() + 16), boot);

  // The checksum is the byte sum of the program area, the boot loader's bytes included.
  EXPECT_EQ(SumOf(device.Ask(Command(0x06))), VrelBootloader::ByteSum(flash.data(), 0x1F00));
  device.Set(Command(0x07));
  EXPECT_FALSE(device.loader.InBootLoader());
}

TEST(VrelBootloader, ProgrammingCannotSetBitsAndAnnouncementsMustFitTheFlash) {
  Device device(ConfigFor("Vrel-11"));
  device.Ask(Password());
  const Frame before = device.loader.Flash();
  device.Ask(Command(0x05, 0, 8, 1), milliseconds(3));
  device.Set(Frame(8, 0xFF));
  EXPECT_EQ(device.loader.Flash(), before);
  // 0x2800 bytes of flash: word 0x13FC + 1 report ends exactly at the top, one more does not fit.
  EXPECT_EQ(Status(device.Ask(Command(0x05, 0, 0x13FC, 1), milliseconds(3))), kAcked);
  device.now += milliseconds(1);
  device.Set(Frame(8, 0x00));
  EXPECT_EQ(Status(device.Ask(Command(0x05, 0, 0x13FC, 2), milliseconds(3))), (Frame{0, 0, 0, 0}));
  EXPECT_EQ(Status(device.Ask(Command(0x05, 0, 8, 0), milliseconds(3))), (Frame{0, 0, 0, 0}));
}

TEST(VrelBootloader, VersionCarriesTheVariantWhichPicksTheProgramArea) {
  Device zero(ConfigFor("Vrel-24"));
  EXPECT_EQ(zero.Ask(Command(0x01), milliseconds(5)), (Frame{0x01, 0xAA, 0x55, 0x00, 0x00, 0x02, 0x00, 0x00}));
  Device one(ConfigFor("Vrel-24", 1));
  EXPECT_EQ(Status(one.Ask(Command(0x01), milliseconds(5))), (Frame{0x00, 0x02, 0x00, 0x01}));
  EXPECT_EQ(one.loader.ProgramBytes(), 0x1E00u);
  VrelConfig config = ConfigFor("Vrel-08");
  config.version = std::array<uint8_t, 4>{0x00, 0x08, 0x07, 0x01};
  Device given(config);
  EXPECT_EQ(Status(given.Ask(Command(0x01), milliseconds(5))), (Frame{0x00, 0x08, 0x07, 0x01}));
}

TEST(VrelBootloader, CodeOptionIsWrittenInTwoPartsAndReadBackInTwo) {
  Device device(ConfigFor("Vrel-15"));
  device.Ask(Password());
  EXPECT_EQ(device.Ask(Command(0x09, 0), milliseconds(0)), (Frame{0x09, 0xAA, 0x55, 0x00, 0xC3, 0x5A, 0xFF, 0xFF}));
  EXPECT_EQ(device.Ask(Command(0x09, 1), milliseconds(0)), (Frame{0x09, 0xAA, 0x55, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(device.Ask(Frame{0x08, 0xAA, 0x55, 0x00, 0x11, 0x22, 0x33, 0x44}, milliseconds(0)),
            (Frame{0x08, 0xAA, 0x55, 0x00, 0xFA, 0xFA, 0xFA, 0xFA}));
  EXPECT_EQ(device.loader.CodeOption(), (Frame{0xC3, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}))
      << "the first half alone must not change the option";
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
  EXPECT_EQ(device.Ask(Command(0x01)), Frame(8, 0)) << "user firmware must not answer boot loader commands";
  Frame almost(kEntry.begin(), kEntry.end());
  almost[7] ^= 1;
  device.Set(almost);
  EXPECT_FALSE(device.loader.InBootLoader());
  device.Set(Frame(kEntry.begin(), kEntry.end()));
  EXPECT_TRUE(device.loader.InBootLoader());

  EXPECT_EQ(Status(device.Ask(Command(0x01))), (Frame{0x00, 0x02, 0x00, 0x00}));
  const Frame before = device.loader.Flash();
  const Frame refused = {0, 0, 0, 0};
  for (const Frame &command : {Command(0x03), Command(0x04, 0, 0, 1), Command(0x05, 0, 8, 1), Command(0x06),
                               Command(0x06, 1, 0x0F00), Command(0x08, 1), Command(0x09, 0)}) {
    SCOPED_TRACE(static_cast<int>(command[0]));
    EXPECT_EQ(Status(device.Ask(command, milliseconds(1000))), refused);
  }
  Frame wrong = Password();
  wrong[7] ^= 0x01;
  EXPECT_EQ(Status(device.Ask(wrong)), refused);
  device.now += milliseconds(1000);
  EXPECT_EQ(device.loader.Flash(), before);
  EXPECT_EQ(device.loader.CodeOption(), (Frame{0xC3, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Status(device.Ask(Password())), kAcked);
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
  device.now += std::chrono::microseconds(device.loader.Chip().writeUs - 1);
  EXPECT_EQ(device.Set(data), EPIPE);
  device.now += std::chrono::microseconds(1);
  EXPECT_EQ(device.Set(data), 0);
  const Frame flash = device.loader.Flash();
  EXPECT_EQ(Frame(flash.begin() + 16, flash.begin() + 32), Frame(16, 0x00));
}

TEST(VrelBootloader, PageEraseAndTheChecksumToThePagesEnd) {
  Device device(ConfigFor("Vrel-07"));
  device.Ask(Password());
  const Frame before = device.loader.Flash();
  device.Set(Command(0x04, 0, 0x0F00, 1));
  device.now += milliseconds(50);
  EXPECT_EQ(SumOf(device.Ask(Command(0x06, 1, 0x0F00))), 0xFE00);  // 256 erased words
  EXPECT_EQ(SumOf(device.Ask(Command(0x06, 1, 0x0FFC))), 0x07F8);  // the last 4 of them
  const Frame after = device.loader.Flash();
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 0x1E00, after.begin()));
  EXPECT_EQ(device.loader.ProgramChecksum(), VrelBootloader::ByteSum(before.data(), 0x1A00));
}

// One pass through everything a programming host does, on any boot loader
// configuration, with every transfer recorded by name ("set erase", "get
// option-read#2") in the order it happened.
struct Transfer {
  std::string what;
  int result;
  Frame answer;
};

std::vector<Transfer> RunJob(VrelConfig config) {
  Device device(std::move(config));
  std::vector<Transfer> log;
  std::map<std::string, int> seen;
  const auto exchange = [&](const std::string &name, const Frame &command, milliseconds wait) {
    const std::string suffix = "#" + std::to_string(++seen[name]);
    log.push_back({"set " + name + suffix, device.Set(command), {}});
    device.now += wait;
    int result = 0;
    Frame answer = device.Get(&result);
    log.push_back({"get " + name + suffix, result, answer});
  };
  exchange("version", Command(0x01), milliseconds(10));
  exchange("password", Password(), milliseconds(10));
  exchange("encryption", Command(0x03), milliseconds(10));
  exchange("erase", Command(0x04, 0, 0, 0x1F), milliseconds(device.loader.Chip().eraseMs));
  exchange("blank", Command(0x06), milliseconds(300));
  exchange("program", Command(0x05, 0, 8, 2), milliseconds(10));
  for (int k = 0; k < 2; ++k) {
    log.push_back({"set data#" + std::to_string(k + 1), device.Set(Frame(8, static_cast<uint8_t>(0x10 + k))), {}});
    device.now += milliseconds(1);
  }
  exchange("option-read", Command(0x09, 0), milliseconds(0));
  exchange("option-read", Command(0x09, 1), milliseconds(0));
  exchange("option-write", Frame{0x08, 0xAA, 0x55, 0x00, 0x01, 0x02, 0x03, 0x04}, milliseconds(0));
  exchange("option-write", Frame{0x08, 0xAA, 0x55, 0x01, 0x05, 0x06, 0xFF, 0x08}, milliseconds(100));
  exchange("option-read", Command(0x09, 0), milliseconds(0));
  exchange("option-read", Command(0x09, 1), milliseconds(0));
  exchange("verify", Command(0x06), milliseconds(300));
  log.push_back({"set return#1", device.Set(Command(0x07)), {}});
  log.push_back({"in boot loader", device.loader.InBootLoader() ? 1 : 0, device.loader.CodeOption()});
  log.push_back({"gone", device.loader.Gone() ? 1 : 0, {}});
  return log;
}

TEST(VrelBootloader, AWholeJobAnswersEveryStepAndKeepsAJournal) {
  const VrelConfig config = ConfigFor("Vrel-24");
  const std::vector<Transfer> job = RunJob(config);
  for (const Transfer &t : job) {
    if (t.what.rfind("set ", 0) == 0 || t.what.rfind("get ", 0) == 0) {
      EXPECT_EQ(t.result, 0) << t.what;
    }
  }
  const auto answer = [&](const std::string &what) {
    for (const Transfer &t : job) {
      if (t.what == what) return t.answer;
    }
    ADD_FAILURE() << "no " << what;
    return Frame{};
  };
  EXPECT_EQ(Status(answer("get password#1")), kAcked);
  EXPECT_EQ(SumOf(answer("get blank#1")), 0xD21F);
  EXPECT_EQ(Status(answer("get option-read#4")), (Frame{0x05, 0x06, 0xFF, 0x08}));
  EXPECT_EQ(answer("in boot loader"), (Frame{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xFF, 0x08}));

  Device device(config);
  device.Ask(Command(0x01));
  device.Ask(Password());
  device.Ask(Command(0x05, 0, 8, 3), milliseconds(3));
  for (int k = 0; k < 3; ++k) {
    device.Set(Frame(8, 0));
    device.now += milliseconds(1);
  }
  device.Get();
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
    const char *fault;
    const char *hit;  // the first transfer that differs from a job without faults
    std::function<void(const Transfer &)> check;
  };
  const auto fails = [](int error) { return [error](const Transfer &t) { EXPECT_EQ(t.result, error); }; };
  const auto byte = [](std::size_t at, uint8_t value) {
    return [at, value](const Transfer &t) { EXPECT_EQ(t.answer.at(at), value); };
  };
  const Row rows[] = {
      {"fail-write:password", "set password#1", fails(EPIPE)},
      {"fail-read:version", "get version#1", fails(EPIPE)},
      {"garble:version", "get version#1", byte(3, 0x01)},
      {"nak:password", "get password#1", byte(7, 0xFB)},
      {"nak:encryption", "get encryption#1", byte(7, 0xFB)},
      {"fail-write:erase", "set erase#1", fails(EPIPE)},
      {"nak:erase", "get erase#1", byte(7, 0xFB)},
      {"fail-read:erase", "get erase#1", fails(EPIPE)},
      {"badsum:blank", "get blank#1", byte(6, 0x20)},  // 0xD21F + 1
      {"nak:blank", "get blank#1", byte(5, 0xFB)},
      {"no-erase", "get blank#1", [](const Transfer &t) { EXPECT_NE(SumOf(t.answer), 0xD21F); }},
      {"garble:program", "get program#1", byte(3, 0x01)},
      {"accept-data:1", "set data#2", fails(EPIPE)},
      {"fail-write:data#2", "set data#2", fails(EPIPE)},
      {"vanish-data:1", "set data#2", fails(ENODEV)},
      {"fail-read:option-read#2", "get option-read#2", fails(EPIPE)},
      {"garble:option-read#2", "get option-read#2", byte(3, 0x00)},
      {"nak:option-write#2", "get option-write#2", byte(7, 0xFB)},
      {"option-stuck", "get option-read#3", byte(4, 0xC3)},  // the old byte 0; 0x01 was written
      {"badsum:verify", "get verify#1", [](const Transfer &) {}},
      {"stuck:0x10", "get verify#1", [](const Transfer &) {}},
      {"fail-write:return", "set return#1", fails(EPIPE)},
      {"vanish:return", "set return#1", fails(ENODEV)},
  };
  const std::vector<Transfer> clean = RunJob(ConfigFor("Vrel-24"));
  for (const Row &row : rows) {
    SCOPED_TRACE(row.fault);
    VrelConfig config = ConfigFor("Vrel-24");
    std::string error;
    ASSERT_TRUE(ParseVrelFaults(row.fault, config.faults, error)) << error;
    const std::vector<Transfer> job = RunJob(config);
    ASSERT_EQ(job.size(), clean.size());
    std::size_t i = 0;
    while (i < job.size() && job[i].result == clean[i].result && job[i].answer == clean[i].answer) ++i;
    ASSERT_LT(i, job.size()) << "the fault changed nothing";
    EXPECT_EQ(job[i].what, row.hit);
    row.check(job[i]);
  }
}

TEST(VrelFaults, VanishingTakesTheDeviceAway) {
  VrelConfig config = ConfigFor("Vrel-24");
  std::string error;
  ASSERT_TRUE(ParseVrelFaults("vanish:erase", config.faults, error)) << error;
  const std::vector<Transfer> job = RunJob(config);
  for (const Transfer &t : job) {
    if (t.what == "gone") {
      EXPECT_EQ(t.result, 1);
    }
    if (t.what == "get erase#1" || t.what == "set return#1") {
      EXPECT_EQ(t.result, ENODEV);
    }
  }
}

TEST(VrelFaults, TextForms) {
  VrelFaults faults;
  std::string error;
  EXPECT_TRUE(ParseVrelFaults("", faults, error));
  EXPECT_TRUE(ParseVrelFaults("nak:page-sum+fail-read:option-read#3+stuck:0x1F+no-erase+option-stuck", faults,
                              error))
      << error;
  EXPECT_TRUE(faults.nak.Hits(VrelStep::PageSum, 7));
  EXPECT_TRUE(faults.failRead.Hits(VrelStep::OptionRead, 3));
  EXPECT_FALSE(faults.failRead.Hits(VrelStep::OptionRead, 2));
  EXPECT_EQ(faults.stuckAddress, 0x1F);
  EXPECT_TRUE(faults.noErase && faults.optionStuck);
  for (const char *bad : {"nak", "nak:", "nak:nothing", "nak:erase#0", "nak:erase#x", "accept-data:-1",
                          "stuck:0xZZ", "explode", "busy:version:3:4"}) {
    VrelFaults f;
    EXPECT_FALSE(ParseVrelFaults(bad, f, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

TEST(VrelPassword, PacksTwoDigitsPerByte) {
  EXPECT_EQ(PackIspPassword("20461379"), (std::array<uint8_t, 4>{0x20, 0x46, 0x13, 0x79}));
  EXPECT_FALSE(PackIspPassword("2046137").has_value());
  EXPECT_FALSE(PackIspPassword("2046137a").has_value());
  EXPECT_FALSE(PackIspPassword("204613790").has_value());
}

}  // namespace
}  // namespace kvn::sim
