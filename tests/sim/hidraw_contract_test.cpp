// What a hidraw node of an emulated product does, asserted the same way
// against both front ends: built with the umockdev testbed it runs in
// ctest; built with KVN_CONTRACT_UHID it runs inside scripts/vm-test's
// virtual machine against the kernel's own hid core and hidraw driver. A
// case that passes in one and fails in the other is a place where the
// testbed and the kernel disagree.
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kvn_isp.h"
#include "scripted_model.h"

#if defined(KVN_CONTRACT_UHID)
#include "uhid_bed.h"
using Bed = kvn::sim::UhidBed;
using BedProduct = kvn::sim::UhidProduct;
using BedNode = kvn::sim::UhidNode;
// The uhid driver turns every failure of its device into EIO.
constexpr int kRefusedErrno = EIO;
constexpr int kUnansweredErrno = EIO;
#else
#include "testbed.h"
using Bed = kvn::sim::Testbed;
using BedProduct = kvn::sim::Product;
using BedNode = kvn::sim::Node;
// The USB driver's errnos: a stall, a control transfer without an answer.
constexpr int kRefusedErrno = EPIPE;
constexpr int kUnansweredErrno = ETIMEDOUT;
#endif

namespace {

using kvn::sim::DescriptorKind;
using kvn::sim::FaultPlan;
using kvn::sim::InterfaceSpec;
using kvn::sim::ScriptedModel;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kVid = 0x1209;
constexpr uint16_t kPid = 0x0047;
constexpr const char *kName = "Contract pad";

class HidrawContract : public ::testing::Test {
 protected:
  void SetUp() override {
    bed = std::make_unique<Bed>();
    ASSERT_TRUE(bed->Ok()) << bed->Error();
  }

  // A product with a scripted model behind an interface of kind, after
  // `keyboards` keyboard interfaces.
  BedProduct &Plug(DescriptorKind kind, ScriptedModel *&model, std::size_t keyboards = 0) {
    kvn::sim::ProductSpec def;
    def.vendorId = kVid;
    def.productId = kPid;
    def.name = kName;
    for (std::size_t i = 0; i < keyboards; ++i) def.interfaces.push_back(InterfaceSpec::Of(DescriptorKind::Keyboard));
    auto owned = std::make_unique<ScriptedModel>();
    model = owned.get();
    def.interfaces.push_back(InterfaceSpec::Of(kind, std::move(owned)));
    std::string error;
    BedProduct *product = bed->AddProduct(std::move(def), error);
    EXPECT_NE(product, nullptr) << error;
    return *product;
  }

  static int Open(const BedNode &node, int flags = O_RDWR) { return ::open(node.DevicePath().c_str(), flags); }

  std::unique_ptr<Bed> bed;
};

TEST_F(HidrawContract, DescriptorIdsAndNameComeFromTheProduct) {
  ScriptedModel *model = nullptr;
  BedNode &node = Plug(DescriptorKind::Vendor64, model).Interface(0);
  const int fd = Open(node);
  ASSERT_GE(fd, 0);
  const Bytes expected = kvn::sim::DescriptorBytes(DescriptorKind::Vendor64);
  int size = 0;
  ASSERT_EQ(::ioctl(fd, HIDIOCGRDESCSIZE, &size), 0);
  EXPECT_EQ(size, static_cast<int>(expected.size()));
  hidraw_report_descriptor descriptor{};
  descriptor.size = static_cast<uint32_t>(size);
  ASSERT_EQ(::ioctl(fd, HIDIOCGRDESC, &descriptor), 0);
  EXPECT_EQ(Bytes(descriptor.value, descriptor.value + size), expected);
  hidraw_devinfo info{};
  ASSERT_EQ(::ioctl(fd, HIDIOCGRAWINFO, &info), 0);
  EXPECT_EQ(info.bustype, 3u);  // BUS_USB
  EXPECT_EQ(static_cast<uint16_t>(info.vendor), kVid);
  EXPECT_EQ(static_cast<uint16_t>(info.product), kPid);
  char name[64] = {};
  EXPECT_EQ(::ioctl(fd, HIDIOCGRAWNAME(sizeof name), name), static_cast<int>(std::strlen(kName) + 1));
  EXPECT_STREQ(name, kName);
  ::close(fd);
}

TEST_F(HidrawContract, ASetFeatureReachesTheDeviceWithoutItsReportIdByte) {
  ScriptedModel *model = nullptr;
  BedNode &node = Plug(DescriptorKind::Vendor64, model).Interface(0);
  const int fd = Open(node);
  ASSERT_GE(fd, 0);
  Bytes report(65);
  for (std::size_t i = 1; i < report.size(); ++i) report[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(::ioctl(fd, HIDIOCSFEATURE(65), report.data()), 65);
  ::close(fd);
  ASSERT_EQ(model->Received().size(), 1u);
  EXPECT_EQ(model->Received()[0], Bytes(report.begin() + 1, report.end()));
  ASSERT_EQ(node.Reports().size(), 1u);
  EXPECT_EQ(node.Reports()[0].bytes, report);
}

// The answer lands after the report id byte; the ioctl counts that byte and
// the bytes the device sent, never more than the host's buffer holds, and
// leaves the rest of the buffer alone.
TEST_F(HidrawContract, AGetFeatureReturnsTheReportIdAndWhatTheDeviceSent) {
  struct Case {
    const char *name;
    std::size_t deviceSends;
    std::size_t hostAsks;  // the buffer, report id included
    int result;
  };
  const Case cases[] = {
      {"whole report", 64, 65, 65},
      {"short answer", 10, 65, 11},
      {"empty answer", 0, 65, 1},
      {"host buffer larger than the report", 64, 100, 65},
      {"device offers more than its report", 80, 100, 65},
      {"host buffer smaller than the report", 64, 9, 9},
  };
  ScriptedModel *model = nullptr;
  BedNode &node = Plug(DescriptorKind::Vendor64, model).Interface(0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes answer(c.deviceSends);
    for (std::size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<uint8_t>(0xA0 + i);
    model->Queue({answer, 0});
    const int fd = Open(node);
    ASSERT_GE(fd, 0);
    Bytes buffer(c.hostAsks, 0xEE);
    buffer[0] = 0;
    EXPECT_EQ(::ioctl(fd, HIDIOCGFEATURE(c.hostAsks), buffer.data()), c.result);
    ::close(fd);
    EXPECT_EQ(buffer[0], 0);
    const std::size_t arrived = static_cast<std::size_t>(c.result) - 1;
    EXPECT_EQ(Bytes(buffer.begin() + 1, buffer.begin() + 1 + static_cast<std::ptrdiff_t>(arrived)),
              Bytes(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(arrived)));
    EXPECT_EQ(Bytes(buffer.begin() + 1 + static_cast<std::ptrdiff_t>(arrived), buffer.end()),
              Bytes(c.hostAsks - 1 - arrived, 0xEE));
  }
}

TEST_F(HidrawContract, ARefusedRequestFailsAtOnceAndTheNextOneWorks) {
  ScriptedModel *model = nullptr;
  BedNode &node = Plug(DescriptorKind::Vendor8, model).Interface(0);
  FaultPlan plan;
  plan.failSetNumber = 1;
  plan.failGetNumber = 1;
  node.SetFaults(plan);
  model->Queue({Bytes(8, 1), 0});
  const int fd = Open(node);
  ASSERT_GE(fd, 0);
  uint8_t report[9] = {};
  EXPECT_LT(::ioctl(fd, HIDIOCSFEATURE(9), report), 0);
  EXPECT_EQ(errno, kRefusedErrno);
  EXPECT_LT(::ioctl(fd, HIDIOCGFEATURE(9), report), 0);
  EXPECT_EQ(errno, kRefusedErrno);
  EXPECT_EQ(::ioctl(fd, HIDIOCSFEATURE(9), report), 9);
  EXPECT_EQ(::ioctl(fd, HIDIOCGFEATURE(9), report), 9);
  ::close(fd);
}

TEST_F(HidrawContract, AnUnansweredRequestFailsAfterTheKernelsWait) {
  ScriptedModel *model = nullptr;
  BedNode &node = Plug(DescriptorKind::Vendor8, model).Interface(0);
  FaultPlan plan;
  plan.failGetNumber = 1;
  plan.getErrno = ETIMEDOUT;
  node.SetFaults(plan);
  model->Queue({Bytes(8, 2), 0});
  const int fd = Open(node);
  ASSERT_GE(fd, 0);
  uint8_t report[9] = {};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_LT(::ioctl(fd, HIDIOCGFEATURE(9), report), 0);
  EXPECT_EQ(errno, kUnansweredErrno);
  EXPECT_GE(std::chrono::steady_clock::now() - start, kvn::sim::kKernelReportTimeout);
  EXPECT_EQ(::ioctl(fd, HIDIOCGFEATURE(9), report), 9);  // the device answers again
  EXPECT_EQ(Bytes(report + 1, report + 9), Bytes(8, 2));
  ::close(fd);
}

// One report, counted over sets and gets, shows the plan's fault once the
// plan's delay has passed; the reports around it are untouched. An answer
// later than the kernel waits is lost, though the device saw the request.
TEST_F(HidrawContract, TheNthReportShowsItsFaultAfterItsDelay) {
  using kvn::sim::ReportFault;
  using std::chrono::milliseconds;
  struct Case {
    const char *name;
    uint32_t number;  // 1 and 3 are sets, 2 and 4 gets
    ReportFault fault;
    milliseconds delay;
    int result;      // the faulty ioctl's result, or -1 with errno
    int error;
    Bytes faultyGet;  // the data a faulty get leaves in a buffer of 0xEE
    std::size_t setsSeen;
  };
  const Bytes full{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
  const Case cases[] = {
      {"refused set", 3, ReportFault::Fail, milliseconds(200), -1, kRefusedErrno, {}, 1},
      {"short answer", 2, ReportFault::ShortAnswer, milliseconds(200), 3, 0,
       {0xA0, 0xA1, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 2},
      {"garbled answer", 4, ReportFault::GarbledAnswer, milliseconds(0), 9, 0,
       {0x5F, 0x5E, 0x5D, 0x5C, 0x5B, 0x5A, 0x59, 0x58}, 2},
      {"set answered too late", 1, ReportFault::GarbledAnswer,
       std::chrono::duration_cast<milliseconds>(kvn::sim::kKernelReportTimeout), -1, kUnansweredErrno, {}, 2},
  };
  ScriptedModel *model = nullptr;
  BedNode &node = Plug(DescriptorKind::Vendor8, model).Interface(0);
  std::size_t setsBefore = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FaultPlan plan;
    plan.faultReportNumber = c.number;
    plan.reportFault = c.fault;
    plan.shortAnswerBytes = 2;
    plan.faultDelay = c.delay;
    node.SetFaults(plan);
    const int fd = Open(node);
    ASSERT_GE(fd, 0);
    for (uint32_t n = 1; n <= 4; ++n) {
      const bool isSet = n % 2 == 1;
      if (!isSet) model->Queue({full, 0});
      Bytes report(9, isSet ? static_cast<uint8_t>(n) : 0xEE);
      report[0] = 0;
      const auto start = std::chrono::steady_clock::now();
      const int result = ::ioctl(fd, isSet ? HIDIOCSFEATURE(9) : HIDIOCGFEATURE(9), report.data());
      const int error = errno;
      const auto took = std::chrono::steady_clock::now() - start;
      if (n != c.number) {
        EXPECT_EQ(result, 9) << "report " << n;
        if (!isSet) {
          EXPECT_EQ(Bytes(report.begin() + 1, report.end()), full) << "report " << n;
        }
        continue;
      }
      EXPECT_GE(took, c.delay);
      EXPECT_EQ(result, c.result);
      if (c.result < 0) {
        EXPECT_EQ(error, c.error);
      }
      if (!isSet) {
        EXPECT_EQ(Bytes(report.begin() + 1, report.end()), c.faultyGet);
      }
    }
    ::close(fd);
    EXPECT_EQ(model->Received().size() - setsBefore, c.setsSeen);
    setsBefore = model->Received().size();
  }
}

// The product's USB strings as the hidraw node shows them: the name is the
// manufacturer's and the product's, the unique text the serial number, the
// physical path ends in the port path and the interface.
TEST_F(HidrawContract, TheNodeCarriesTheProductsNameSerialAndPort) {
  kvn::sim::ProductSpec def;
  def.vendorId = kVid;
  def.productId = kPid;
  def.name = kName;
  def.manufacturer = "Orvane";
  def.serial = "SN-7";
  def.port = "1-3.2";
  def.interfaces.push_back(InterfaceSpec::Of(DescriptorKind::Keyboard));
  def.interfaces.push_back(InterfaceSpec::Of(DescriptorKind::Vendor64, std::make_unique<ScriptedModel>()));
  std::string error;
  BedProduct *product = bed->AddProduct(std::move(def), error);
  ASSERT_NE(product, nullptr) << error;
  const int fd = Open(product->Interface(1));
  ASSERT_GE(fd, 0);
  char text[128] = {};
  ASSERT_GT(::ioctl(fd, HIDIOCGRAWNAME(sizeof text), text), 0);
  EXPECT_EQ(std::string(text), std::string("Orvane ") + kName);
  std::memset(text, 0, sizeof text);
  EXPECT_EQ(::ioctl(fd, HIDIOCGRAWUNIQ(sizeof text), text), 5);
  EXPECT_STREQ(text, "SN-7");
  std::memset(text, 0, sizeof text);
  ASSERT_GT(::ioctl(fd, HIDIOCGRAWPHYS(sizeof text), text), 0);
  EXPECT_TRUE(std::string(text).ends_with("-1-3.2/input1")) << text;
  ::close(fd);

  kvn::sim::ProductSpec second;
  second.vendorId = kVid;
  second.productId = kPid;
  second.port = "1-3.2";
  second.interfaces.push_back(InterfaceSpec::Of(DescriptorKind::Vendor64));
  EXPECT_EQ(bed->AddProduct(std::move(second), error), nullptr);
  EXPECT_NE(error.find("taken"), std::string::npos) << error;
}

TEST_F(HidrawContract, AnUnpluggedProductIsGoneForOpenDescriptorsAndNewOpens) {
  ASSERT_TRUE(KvnISP_SetChipName("Tolv-01"));
  ScriptedModel *model = nullptr;
  BedProduct &product = Plug(DescriptorKind::Vendor64, model, 1);
  BedNode &node = product.Interface(1);
  const std::string path = node.DevicePath();
  ASSERT_EQ(KvnISP_GetDevNum(kVid, kPid), 1);
  FaultPlan plan;
  plan.unplugAfterReports = 1;
  node.SetFaults(plan);
  const int fd = Open(node);
  ASSERT_GE(fd, 0);
  uint8_t report[65] = {};
  EXPECT_EQ(::ioctl(fd, HIDIOCSFEATURE(65), report), 65);  // answered, then unplugged
  // A device leaves when the bus notices, not with the answer the host got.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!product.Gone() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(product.Gone());
  EXPECT_LT(::ioctl(fd, HIDIOCSFEATURE(65), report), 0);
  EXPECT_EQ(errno, ENODEV);
  ::close(fd);
  for (const std::string &gone : {path, product.Interface(0).DevicePath()}) {
    const int again = ::open(gone.c_str(), O_RDONLY);
    EXPECT_LT(again, 0) << gone;
    if (again >= 0) ::close(again);
  }
  EXPECT_EQ(KvnISP_GetDevNum(kVid, kPid), 0);
}

// Through the library's exports: only the interface whose feature report
// fits the chip is listed, named by the hid device the node belongs to.
TEST_F(HidrawContract, TheLibraryListsTheFeatureInterfaceByItsHidDeviceName) {
  ASSERT_TRUE(KvnISP_SetChipName("Tolv-01"));
  ScriptedModel *model = nullptr;
  BedProduct &composite = Plug(DescriptorKind::Vendor64, model, 1);
  BedProduct &other = Plug(DescriptorKind::Vendor8, model);
  (void)other;
  ASSERT_EQ(KvnISP_GetDevNum(kVid, kPid), 1);
  char name[KVN_ISP_DEV_NAME_SIZE] = {};
  ASSERT_TRUE(KvnISP_GetDevName(0, name));
  EXPECT_EQ(std::string(name), composite.Interface(1).HidName());
}

}  // namespace
