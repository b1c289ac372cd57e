// Discovery's filters and table rules, against a fake platform.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "fake_hid_backend.h"
#include "hid/device_table.h"
#include "hid/discovery.h"

namespace {

using kvn::hid::DeviceTable;
using kvn::hid::FindDevices;
using kvn::hid::GetDeviceCount;
using kvn::hid::GetDeviceName;
using kvn::test::FakeHidBackend;
using kvn::test::MatchingInterface;

constexpr uint16_t kVid = 0x1209;
constexpr uint16_t kPid = 0x0047;

class Discovery : public ::testing::Test {
 protected:
  // The frame length and the selected row keep their values from one test to the next, so each
  // test starts from 64 and row 0.
  void SetUp() override {
    kvn::hid::SetReportDataLength(64);
    kvn::hid::SelectDevice(0);
  }
  FakeHidBackend fake;
};

// The path is read as a C string, so a cleared row gives "".
std::string RowPath(int row) { return DeviceTable().rows[static_cast<std::size_t>(row)].path.data(); }

// Only /a and /b are expected, in the order listed. The other interfaces differ in product id,
// vendor id, length 8 instead of 64, report id 3, and the last has its own descriptor and length
// 0. featureReportByteLength is 65: 64 data bytes plus one. One listing serves the whole
// discovery.
TEST_F(Discovery, ListsOnlyMatchingIdsLengthAndReportIdInOrderFound) {
  fake.hid = {
      MatchingInterface("/a", kVid, kPid, 64),
      MatchingInterface("/other-product", kVid, 0x0048, 64),
      MatchingInterface("/other-vendor", 0x1234, kPid, 64),
      MatchingInterface("/short", kVid, kPid, 8),
      MatchingInterface("/b", kVid, kPid, 64),
  };
  auto withId = MatchingInterface("/with-id", kVid, kPid, 64);
  withId.descriptor = kvn::test::VendorFeatureDescriptor(64, 3);
  fake.hid.push_back(withId);
  auto keyboard = MatchingInterface("/keyboard", kVid, kPid, 0);
  keyboard.descriptor = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x08, 0x81, 0x02, 0xC0};
  fake.hid.push_back(keyboard);

  ASSERT_EQ(FindDevices(kVid, kPid), 2);
  EXPECT_EQ(GetDeviceCount(), 2);
  EXPECT_EQ(RowPath(0), "/a");
  EXPECT_EQ(RowPath(1), "/b");
  const auto &row = DeviceTable().rows[1];
  EXPECT_EQ(row.number, 1);
  EXPECT_STREQ(row.instanceText.data(), "inst-/b");
  EXPECT_EQ(row.capabilities.featureReportByteLength, 65u);
  EXPECT_EQ(row.attributes.versionNumber, 0x0100);
  EXPECT_EQ(fake.listings, 1);
}

TEST_F(Discovery, ExpectedLengthFollowsTheFrameLength) {
  fake.hid = {MatchingInterface("/long", kVid, kPid, 64), MatchingInterface("/short", kVid, kPid, 8)};
  kvn::hid::SetReportDataLength(8);
  // The expected length is the data length plus one: 8 gives 9.
  EXPECT_EQ(kvn::hid::ExpectedReportLength(), 9);
  ASSERT_EQ(FindDevices(kVid, kPid), 1);
  EXPECT_EQ(RowPath(0), "/short");
  kvn::hid::SetReportDataLength(64);
  ASSERT_EQ(FindDevices(kVid, kPid), 1);
  EXPECT_EQ(RowPath(0), "/long");
}

TEST_F(Discovery, NothingFoundEmptiesTheTable) {
  fake.hid = {MatchingInterface("/a", kVid, kPid, 64)};
  ASSERT_EQ(FindDevices(kVid, kPid), 1);
  // A discovery that finds nothing still sets the count to 0 and clears the rows the earlier one
  // filled.
  EXPECT_EQ(FindDevices(kVid, 0x9999), 0);
  EXPECT_EQ(fake.listings, 2) << "one listing per discovery";
  EXPECT_EQ(GetDeviceCount(), 0);
  EXPECT_EQ(RowPath(0), "");
}

TEST_F(Discovery, ASecondDiscoveryClearsEveryRowOfTheFirst) {
  fake.hid = {MatchingInterface("/a", kVid, kPid, 64), MatchingInterface("/b", kVid, kPid, 64),
              MatchingInterface("/c", kVid, 0x7140, 64)};
  ASSERT_EQ(FindDevices(kVid, kPid), 2);
  kvn::hid::SelectDevice(1);
  // The second discovery fills only row 0, so row 1 of the first is cleared, path and length
  // alike. selectedIndex stays 1 even though only one row exists now.
  ASSERT_EQ(FindDevices(kVid, 0x7140), 1);
  EXPECT_EQ(RowPath(0), "/c");
  EXPECT_EQ(RowPath(1), "");
  EXPECT_EQ(DeviceTable().rows[1].capabilities.featureReportByteLength, 0u);
  EXPECT_EQ(DeviceTable().selectedIndex.load(), 1);  // selection survives discovery
}

// An interface refusing read-write is opened for query and listed. One refusing both is skipped.
// Both got a query attempt, and only the one that opened is closed.
TEST_F(Discovery, ReadWriteRefusalFallsBackAndUnopenableIsNeverListed) {
  auto queryOnly = MatchingInterface("/query-only", kVid, kPid, 64);
  queryOnly.openReadWrite = false;
  auto closed = MatchingInterface("/closed", kVid, kPid, 64);
  closed.openReadWrite = closed.openQuery = false;
  fake.hid = {closed, queryOnly};
  ASSERT_EQ(FindDevices(kVid, kPid), 1);
  EXPECT_EQ(RowPath(0), "/query-only");
  EXPECT_EQ(fake.openQueryCalls, 2);
  EXPECT_EQ(fake.closes, 1);  // only what was opened is closed
}

// Both interfaces open and are then rejected, and each is closed.
TEST_F(Discovery, InterfacesWithoutUsableDescriptorAreRejected) {
  auto unreadable = MatchingInterface("/unreadable", kVid, kPid, 64);
  unreadable.descriptorReadable = false;
  auto malformed = MatchingInterface("/malformed", kVid, kPid, 64);
  malformed.descriptor.pop_back();  // collection left open
  fake.hid = {unreadable, malformed};
  EXPECT_EQ(FindDevices(kVid, kPid), 0);
  EXPECT_EQ(fake.closes, 2);
}

// kMaxDeviceRows is reached at the tenth match. Enumeration then stops: only ten interfaces are
// visited and opened, and /n9 fills the last row.
TEST_F(Discovery, TheEleventhMatchIsNotListedAndNotEvenOpened) {
  for (int i = 0; i < 12; ++i) fake.hid.push_back(MatchingInterface("/n" + std::to_string(i), kVid, kPid, 64));
  ASSERT_EQ(FindDevices(kVid, kPid), kvn::hid::kMaxDeviceRows);
  EXPECT_EQ(RowPath(9), "/n9");
  EXPECT_EQ(fake.visited, 10);
  EXPECT_EQ(fake.openReadWriteCalls, 10);
}

// A 255-character path fits with its terminator; a 256-character one is skipped rather than cut,
// so the shorter one takes row 0.
TEST_F(Discovery, PathsThatDoNotFitTheirRowAreNotListed) {
  const std::string fits(255, 'p');
  const std::string tooLong(256, 'q');
  fake.hid = {MatchingInterface(tooLong, kVid, kPid, 64), MatchingInterface(fits, kVid, kPid, 64)};
  ASSERT_EQ(FindDevices(kVid, kPid), 1);
  EXPECT_EQ(RowPath(0), fits);
}

// A 300-character instance text is cut to 255 characters plus the terminator. The 'X' fill shows
// that byte 256 is left untouched.
TEST_F(Discovery, LongInstanceTextsAreCutToTheirField) {
  auto i = MatchingInterface("/a", kVid, kPid, 64);
  i.instanceText = std::string(300, 'n');
  fake.hid = {i};
  ASSERT_EQ(FindDevices(kVid, kPid), 1);
  char name[kvn::hid::kDeviceTextBytes + 16];
  std::memset(name, 'X', sizeof name);
  ASSERT_TRUE(GetDeviceName(name, 0));
  EXPECT_EQ(std::strlen(name), 255u);
  EXPECT_EQ(name[256], 'X');  // nothing written past the 256 bytes
}

// A data length of 4096 is refused and 4095 is the largest that is listed.
TEST_F(Discovery, ReportsLargerThanTheStagingBufferAreNeverListed) {
  fake.hid = {MatchingInterface("/huge", kVid, kPid, 4096), MatchingInterface("/largest", kVid, kPid, 4095)};
  kvn::hid::SetReportDataLength(4096);
  EXPECT_EQ(FindDevices(kVid, kPid), 0);
  kvn::hid::SetReportDataLength(4095);
  ASSERT_EQ(FindDevices(kVid, kPid), 1);
  EXPECT_EQ(RowPath(0), "/largest");
}

// Adding one to the largest int32_t does not wrap: the expected length stays at the maximum. A
// length of -1 matches nothing.
TEST_F(Discovery, AbsurdFrameLengthsDoNotOverflow) {
  kvn::hid::SetReportDataLength(std::numeric_limits<int32_t>::max());
  EXPECT_EQ(kvn::hid::ExpectedReportLength(), std::numeric_limits<int32_t>::max());
  kvn::hid::SetReportDataLength(-1);
  fake.hid = {MatchingInterface("/a", kVid, kPid, 64)};
  EXPECT_EQ(FindDevices(kVid, kPid), 0);
}

TEST_F(Discovery, AListThatCannotBeObtainedFindsNothing) {
  fake.hid = {MatchingInterface("/a", kVid, kPid, 64)};
  fake.listingFails = true;
  EXPECT_EQ(FindDevices(kVid, kPid), 0);
}

// Zero ids match nothing even when an interface reports them, as long as it cannot be opened.
TEST_F(Discovery, ZeroIdsNeverMatchAnInterfaceThatCannotBeOpened) {
  auto closed = MatchingInterface("/closed", 0, 0, 64);
  closed.openReadWrite = closed.openQuery = false;
  fake.hid = {closed};
  EXPECT_EQ(FindDevices(0, 0), 0);
}

// Indices -1, 2 and 1000 lie outside the two filled rows. They return false and leave the buffer
// as it was, and a null buffer is refused.
TEST_F(Discovery, DeviceNamesOnlyForFilledRows) {
  fake.hid = {MatchingInterface("/a", kVid, kPid, 64), MatchingInterface("/b", kVid, kPid, 64)};
  ASSERT_EQ(FindDevices(kVid, kPid), 2);
  char name[kvn::hid::kDeviceTextBytes] = "unchanged";
  EXPECT_FALSE(GetDeviceName(name, 2));
  EXPECT_FALSE(GetDeviceName(name, -1));
  EXPECT_FALSE(GetDeviceName(name, 1000));
  EXPECT_STREQ(name, "unchanged");
  EXPECT_FALSE(GetDeviceName(nullptr, 0));
  ASSERT_TRUE(GetDeviceName(name, 1));
  EXPECT_STREQ(name, "inst-/b");
}

// With no instance text, the name falls back to the device path.
TEST_F(Discovery, WithoutInstanceTextTheNameIsThePath) {
  auto unnamed = MatchingInterface("/dev/hidraw3", kVid, kPid, 64);
  unnamed.instanceText.clear();
  fake.hid = {unnamed};
  ASSERT_EQ(FindDevices(kVid, kPid), 1);
  char name[kvn::hid::kDeviceTextBytes] = "";
  ASSERT_TRUE(GetDeviceName(name, 0));
  EXPECT_STREQ(name, "/dev/hidraw3");
}

}  // namespace
