// The emulated products seen the way the kernel would show them: sysfs
// through libudev, and the hidraw ioctls on their nodes.
#include <dlfcn.h>
#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "../common/open_descriptors.h"
#include "echo_model.h"
#include "scripted_model.h"
#include "testbed.h"

namespace {

using kvn::sim::DescriptorKind;
using kvn::sim::FaultPlan;
using kvn::sim::InterfaceSpec;
using kvn::sim::ReportRecord;
using Bytes = std::vector<uint8_t>;

// Records the thread every call arrives on and, when told, unplugs.
class ProbeModel : public kvn::sim::DeviceModel {
 public:
  // Called on the testbed's worker thread. It records the thread, the report id and the data
  // bytes, which arrive without the report id byte.
  int OnSetFeature(uint8_t reportId, const uint8_t *data, std::size_t length) override {
    thread = std::this_thread::get_id();
    lastId = reportId;
    last.assign(data, data + length);
    if (unplugOnSet && host != nullptr) host->Unplug();
    return 0;
  }
  // Fills the whole buffer with A0, A1, ... but claims only length − shortBy bytes, or 0 when
  // shortBy ≥ length. A 9-byte get gives length 8, and shortBy 3 makes sent 5.
  int OnGetFeature(uint8_t reportId, uint8_t *answer, std::size_t length, std::size_t &sent) override {
    lastId = reportId;
    for (std::size_t i = 0; i < length; ++i) answer[i] = static_cast<uint8_t>(0xA0 + i);
    sent = shortBy < length ? length - shortBy : 0;
    return 0;
  }
  // Keeps the host so that OnSetFeature can unplug the product when unplugOnSet is set.
  void Attach(kvn::sim::ModelHost &h) override { host = &h; }

  // Atomic because the worker thread writes it while the test thread reads it.
  std::atomic<std::thread::id> thread{};
  uint8_t lastId = 0xFF;
  Bytes last;
  bool unplugOnSet = false;
  std::size_t shortBy = 0;
  kvn::sim::ModelHost *host = nullptr;
};

// Reads the probe under the lock its calls run under.
template <typename Read>
auto Peek(kvn::sim::Node &node, Read read) {
  // value is default-constructed, then assigned inside WithModel, which holds the lock the model's
  // calls run under. The cast holds only for nodes whose model is a ProbeModel.
  decltype(read(std::declval<ProbeModel &>())) value{};
  node.WithModel([&](kvn::sim::DeviceModel *model) { value = read(*static_cast<ProbeModel *>(model)); });
  return value;
}

class Testbed : public ::testing::Test {
 protected:
  // The testbed works only when the test binary runs under the preload, and constructing it can
  // still fail, so both are checked before each test.
  void SetUp() override {
    ASSERT_TRUE(kvn::sim::Testbed::PreloadActive());
    bed = std::make_unique<kvn::sim::Testbed>();
    ASSERT_TRUE(bed->Ok()) << bed->Error();
  }

  // Keyboards come first and carry no model, so the probe's interface is
  // Interface(extraKeyboards). probe is set to the model before ownership moves into the spec, and
  // it stays valid while the product holds the model.
  kvn::sim::Product &PlugProbe(DescriptorKind kind, ProbeModel *&probe, std::size_t extraKeyboards = 0) {
    kvn::sim::ProductSpec def;
    def.vendorId = 0x1209;
    def.productId = 0x0047;
    def.bcdDevice = 0x0321;
    def.name = "Probe pad";
    for (std::size_t i = 0; i < extraKeyboards; ++i) def.interfaces.push_back(InterfaceSpec::Of(DescriptorKind::Keyboard));
    auto owned = std::make_unique<ProbeModel>();
    probe = owned.get();
    def.interfaces.push_back(InterfaceSpec::Of(kind, std::move(owned)));
    std::string error;
    kvn::sim::Product *product = bed->AddProduct(std::move(def), error);
    EXPECT_NE(product, nullptr) << error;
    return *product;
  }

  int OpenNode(const kvn::sim::Node &node, int flags = O_RDWR) { return ::open(node.DevicePath().c_str(), flags); }

  std::unique_ptr<kvn::sim::Testbed> bed;
};

// One keyboard comes before the probe, so the probe's node is hidraw1 and its HID name has counter
// 0002. HID_ID widens vendor and product to eight hex digits, and bcdDevice is shown as four.
TEST_F(Testbed, SysfsShowsTheHidParentAndTheUsbDevice) {
  ProbeModel *probe = nullptr;
  kvn::sim::Node &node = PlugProbe(DescriptorKind::Vendor64, probe, 1).Interface(1);
  EXPECT_EQ(node.DevicePath(), "/dev/hidraw1");
  EXPECT_EQ(node.HidName(), "0003:1209:0047.0002");

  udev *u = udev_new();
  udev_device *dev = udev_device_new_from_subsystem_sysname(u, "hidraw", "hidraw1");
  ASSERT_NE(dev, nullptr);
  EXPECT_STREQ(udev_device_get_devnode(dev), "/dev/hidraw1");
  udev_device *hid = udev_device_get_parent_with_subsystem_devtype(dev, "hid", nullptr);
  ASSERT_NE(hid, nullptr);
  EXPECT_STREQ(udev_device_get_property_value(hid, "HID_ID"), "0003:00001209:00000047");
  EXPECT_STREQ(udev_device_get_property_value(hid, "HID_NAME"), "Probe pad");
  udev_device *usb = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device");
  ASSERT_NE(usb, nullptr);
  EXPECT_STREQ(udev_device_get_sysattr_value(usb, "bcdDevice"), "0321");
  udev_device_unref(dev);
  udev_unref(u);

  // The buffer is zeroed and one byte is held back, because readlink does not write a terminator.
  char link[512] = {};
  ASSERT_GT(::readlink("/sys/class/hidraw/hidraw1/device", link, sizeof link - 1), 0);
  EXPECT_NE(std::string(link).find(node.HidName()), std::string::npos);
}

// The USB device above the interfaces carries the strings a real one
// reports; a device without a string has no attribute for it.
TEST_F(Testbed, TheUsbParentCarriesItsStringsAndPortPath) {
  // An empty manufacturer or serial means the USB device has no such attribute, so udev returns
  // null. That is mapped to "" for the comparison. A manufacturer is put before the name in
  // HID_NAME, while the USB product attribute stays "Pad".
  struct Case {
    const char *manufacturer, *serial, *port;
    const char *hidName, *expectedPort;
  };
  const Case cases[] = {
      {"Orvane", "SN-0042", "1-4.2", "Orvane Pad", "1-4.2"},
      {"", "", "", "Pad", "1-2"},  // the next free 1-N
  };
  udev *u = udev_new();
  for (const Case &c : cases) {
    kvn::sim::ProductSpec def;
    def.vendorId = 0x1209;
    def.productId = 0x0047;
    def.name = "Pad";
    def.manufacturer = c.manufacturer;
    def.serial = c.serial;
    def.port = c.port;
    def.interfaces.push_back(InterfaceSpec::Of(DescriptorKind::Vendor64));
    std::string error;
    kvn::sim::Product *product = bed->AddProduct(std::move(def), error);
    ASSERT_NE(product, nullptr) << error;
    // substr(5) drops "/dev/" and leaves the sysname udev looks up.
    const std::string sysname = product->Interface(0).DevicePath().substr(5);
    udev_device *dev = udev_device_new_from_subsystem_sysname(u, "hidraw", sysname.c_str());
    ASSERT_NE(dev, nullptr);
    udev_device *hid = udev_device_get_parent_with_subsystem_devtype(dev, "hid", nullptr);
    EXPECT_STREQ(udev_device_get_property_value(hid, "HID_NAME"), c.hidName);
    udev_device *usb = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device");
    ASSERT_NE(usb, nullptr);
    EXPECT_STREQ(udev_device_get_sysname(usb), c.expectedPort);
    EXPECT_STREQ(udev_device_get_sysattr_value(usb, "product"), "Pad");
    const char *manufacturer = udev_device_get_sysattr_value(usb, "manufacturer");
    const char *serial = udev_device_get_sysattr_value(usb, "serial");
    EXPECT_EQ(std::string(manufacturer ? manufacturer : ""), c.manufacturer);
    EXPECT_EQ(std::string(serial ? serial : ""), c.serial);
    udev_device_unref(dev);
  }
  udev_unref(u);

  // 1-4.2 is already used by the first case. The other paths are expected to be refused as ports.
  for (const char *port : {"1-4.2", "2-1", "1-0", "1-4.", "1-256", "1-x"}) {
    kvn::sim::ProductSpec def;
    def.vendorId = 0x1209;
    def.productId = 0x0047;
    def.port = port;
    def.interfaces.push_back(InterfaceSpec::Of(DescriptorKind::Vendor64));
    std::string error;
    EXPECT_EQ(bed->AddProduct(std::move(def), error), nullptr) << port;  // taken, or not a port path
  }
}

// HIDIOCGRDESCSIZE gives the exact length of the descriptor bytes. A request for 4096 bytes is
// refused with EINVAL.
TEST_F(Testbed, DescriptorAndInfoIoctls) {
  ProbeModel *probe = nullptr;
  kvn::sim::Node &node = PlugProbe(DescriptorKind::Vendor8, probe).Interface(0);
  const int fd = OpenNode(node);
  ASSERT_GE(fd, 0);
  int size = 0;
  ASSERT_EQ(::ioctl(fd, HIDIOCGRDESCSIZE, &size), 0);
  const Bytes expected = kvn::sim::DescriptorBytes(DescriptorKind::Vendor8);
  EXPECT_EQ(size, static_cast<int>(expected.size()));
  hidraw_report_descriptor d{};
  d.size = static_cast<uint32_t>(size);
  ASSERT_EQ(::ioctl(fd, HIDIOCGRDESC, &d), 0);
  EXPECT_EQ(Bytes(d.value, d.value + size), expected);
  d.size = 4096;
  EXPECT_LT(::ioctl(fd, HIDIOCGRDESC, &d), 0);
  EXPECT_EQ(errno, EINVAL);

  hidraw_devinfo info{};
  ASSERT_EQ(::ioctl(fd, HIDIOCGRAWINFO, &info), 0);
  // Bus type 3 is BUS_USB. The ids are cast to uint16_t because the struct fields are signed.
  EXPECT_EQ(info.bustype, 3u);
  EXPECT_EQ(static_cast<uint16_t>(info.vendor), 0x1209);
  EXPECT_EQ(static_cast<uint16_t>(info.product), 0x0047);
  char name[64] = {};
  // The ioctl returns 10: the 9 characters of "Probe pad" plus the terminator.
  EXPECT_EQ(::ioctl(fd, HIDIOCGRAWNAME(sizeof name), name), 10);
  EXPECT_STREQ(name, "Probe pad");
  ::close(fd);
}

TEST_F(Testbed, FeatureIoctlsBehaveLikeTheKernelsAndAreRecorded) {
  ProbeModel *probe = nullptr;
  kvn::sim::Node &node = PlugProbe(DescriptorKind::Vendor8, probe).Interface(0);
  const int fd = OpenNode(node);
  ASSERT_GE(fd, 0);
  const auto before = std::chrono::steady_clock::now();
  uint8_t out[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  // Byte 0 is report id 0. The model receives only the 8 bytes after it, and the call returns the
  // full 9.
  EXPECT_EQ(::ioctl(fd, HIDIOCSFEATURE(9), out), 9);
  EXPECT_EQ(Peek(node, [](ProbeModel &p) { return p.last; }), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_NE(probe->thread.load(), std::this_thread::get_id());  // answered on the testbed's thread

  // Changed inside WithModel so the write happens under the model's lock.
  node.WithModel([](kvn::sim::DeviceModel *m) { static_cast<ProbeModel *>(m)->shortBy = 3; });
  uint8_t in[9];
  std::memset(in, 0xEE, sizeof in);
  in[0] = 0;
  EXPECT_EQ(::ioctl(fd, HIDIOCGFEATURE(9), in), 6);  // report id + 5 bytes
  // Bytes past the answer keep the 0xEE they were filled with. The get copies only the report id
  // and the 5 sent bytes.
  EXPECT_EQ(Bytes(in, in + 9), (Bytes{0, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xEE, 0xEE, 0xEE}));

  uint8_t tiny[1] = {0};
  // A one-byte set has only the report id. It is refused with EINVAL before it reaches the model.
  EXPECT_LT(::ioctl(fd, HIDIOCSFEATURE(1), tiny), 0);
  EXPECT_EQ(errno, EINVAL);
  ::close(fd);

  // Records keep the whole report, report id included, with the ioctl's result and a steady_clock
  // time.
  const auto reports = node.Reports();
  ASSERT_EQ(reports.size(), 2u);  // the refused one never reached the device
  EXPECT_EQ(reports[0].kind, ReportRecord::Kind::SetFeature);
  EXPECT_EQ(reports[0].bytes, Bytes(out, out + 9));
  EXPECT_EQ(reports[0].result, 9);
  EXPECT_EQ(reports[1].kind, ReportRecord::Kind::GetFeature);
  EXPECT_EQ(reports[1].bytes, (Bytes{0, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4}));
  EXPECT_GE(reports[0].time, before);
  EXPECT_GE(reports[1].time, reports[0].time);
  node.ClearReports();
  EXPECT_TRUE(node.Reports().empty());
}

TEST_F(Testbed, TheRequestedReportIdReachesTheModel) {
  ProbeModel *probe = nullptr;
  kvn::sim::Node &node = PlugProbe(DescriptorKind::Vendor64WithReportId, probe).Interface(0);
  const int fd = OpenNode(node);
  ASSERT_GE(fd, 0);
  // in[0] = 1 asks for report 1. The id is passed to the model and stays in the buffer, and all 65
  // bytes are returned.
  uint8_t in[65] = {1};
  EXPECT_EQ(::ioctl(fd, HIDIOCGFEATURE(65), in), 65);
  EXPECT_EQ(Peek(node, [](ProbeModel &p) { return p.lastId; }), 1);
  EXPECT_EQ(in[0], 1);
  ::close(fd);
}

TEST_F(Testbed, TheNthSetAndGetFailWithTheirErrno) {
  ProbeModel *probe = nullptr;
  kvn::sim::Node &node = PlugProbe(DescriptorKind::Vendor8, probe).Interface(0);
  FaultPlan plan;
  // Sets and gets are counted separately. The second set fails with EIO, the first get with
  // ETIMEDOUT, and the reports around them succeed.
  plan.failSetNumber = 2;
  plan.setErrno = EIO;
  plan.failGetNumber = 1;
  plan.getErrno = ETIMEDOUT;
  node.SetFaults(plan);
  const int fd = OpenNode(node);
  ASSERT_GE(fd, 0);
  uint8_t report[9] = {};
  EXPECT_EQ(::ioctl(fd, HIDIOCSFEATURE(9), report), 9);
  EXPECT_LT(::ioctl(fd, HIDIOCSFEATURE(9), report), 0);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(::ioctl(fd, HIDIOCSFEATURE(9), report), 9);
  EXPECT_LT(::ioctl(fd, HIDIOCGFEATURE(9), report), 0);
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_EQ(::ioctl(fd, HIDIOCGFEATURE(9), report), 9);
  ::close(fd);
  // Failed reports are recorded too, with −errno as their result. Index 1 is the second set.
  EXPECT_EQ(node.Reports().at(1).result, -EIO);
}

TEST_F(Testbed, UnplugAfterNReportsTakesTheWholeProductAway) {
  ProbeModel *probe = nullptr;
  kvn::sim::Product &product = PlugProbe(DescriptorKind::Vendor8, probe, 1);
  kvn::sim::Node &node = product.Interface(1);
  FaultPlan plan;
  // The count covers sets and gets together. The second report is still answered, and the whole
  // product goes away after it.
  plan.unplugAfterReports = 2;
  node.SetFaults(plan);
  const int fd = OpenNode(node);
  ASSERT_GE(fd, 0);
  uint8_t report[9] = {};
  EXPECT_EQ(::ioctl(fd, HIDIOCSFEATURE(9), report), 9);
  EXPECT_FALSE(product.Gone());
  EXPECT_EQ(::ioctl(fd, HIDIOCGFEATURE(9), report), 9);  // the second report is still answered
  EXPECT_TRUE(product.Gone());
  EXPECT_LT(::ioctl(fd, HIDIOCSFEATURE(9), report), 0);
  EXPECT_EQ(errno, ENODEV);
  ::close(fd);
  EXPECT_LT(OpenNode(node), 0);
  // Both interfaces of the product disappear, even the keyboard that had no fault plan.
  EXPECT_LT(OpenNode(product.Interface(0), O_RDONLY), 0);

  udev *u = udev_new();
  udev_enumerate *e = udev_enumerate_new(u);
  udev_enumerate_add_match_subsystem(e, "hidraw");
  udev_enumerate_scan_devices(e);
  // The unplugged product was the only one, so udev finds no hidraw devices at all.
  EXPECT_EQ(udev_enumerate_get_list_entry(e), nullptr);
  udev_enumerate_unref(e);
  udev_unref(u);
}

TEST_F(Testbed, AModelCanUnplugItsProduct) {
  ProbeModel *probe = nullptr;
  kvn::sim::Product &product = PlugProbe(DescriptorKind::Vendor8, probe);
  // The probe unplugs from inside OnSetFeature, through the host it was given at Attach. The set
  // that triggered it still returns 9.
  product.Interface(0).WithModel([](kvn::sim::DeviceModel *m) { static_cast<ProbeModel *>(m)->unplugOnSet = true; });
  const int fd = OpenNode(product.Interface(0));
  ASSERT_GE(fd, 0);
  uint8_t report[9] = {};
  EXPECT_EQ(::ioctl(fd, HIDIOCSFEATURE(9), report), 9);
  EXPECT_TRUE(product.Gone());
  ::close(fd);
}

TEST_F(Testbed, RefusingReadWriteLeavesReadOnlyOpensWorking) {
  ProbeModel *probe = nullptr;
  kvn::sim::Node &node = PlugProbe(DescriptorKind::Vendor8, probe).Interface(0);
  FaultPlan plan;
  plan.refuseReadWrite = true;
  node.SetFaults(plan);
  // Opens asking for write access are refused. A read-only descriptor can still send feature
  // reports.
  EXPECT_LT(OpenNode(node, O_RDWR), 0);
  EXPECT_LT(OpenNode(node, O_WRONLY), 0);
  const int fd = OpenNode(node, O_RDONLY);
  ASSERT_GE(fd, 0);
  uint8_t report[9] = {};
  EXPECT_EQ(::ioctl(fd, HIDIOCSFEATURE(9), report), 9);
  ::close(fd);
  // An empty plan lifts the refusal, so read-write opens work again.
  node.SetFaults({});
  const int again = OpenNode(node, O_RDWR);
  EXPECT_GE(again, 0);
  if (again >= 0) ::close(again);
}

TEST_F(Testbed, TheObserverSeesEveryReport) {
  ProbeModel *probe = nullptr;
  kvn::sim::Node &node = PlugProbe(DescriptorKind::Vendor8, probe).Interface(0);
  std::mutex mutex;
  std::vector<std::string> seen;
  // The observer can be called off the test thread, so seen is guarded by a mutex. It is removed
  // before seen is read.
  bed->SetTrafficObserver([&](const kvn::sim::Node &n, const ReportRecord &r) {
    std::lock_guard lock(mutex);
    seen.push_back(n.DevicePath() + (r.kind == ReportRecord::Kind::SetFeature ? " set" : " get"));
  });
  const int fd = OpenNode(node);
  uint8_t report[9] = {};
  ::ioctl(fd, HIDIOCSFEATURE(9), report);
  ::ioctl(fd, HIDIOCGFEATURE(9), report);
  ::close(fd);
  bed->SetTrafficObserver(nullptr);
  std::lock_guard lock(mutex);
  EXPECT_EQ(seen, (std::vector<std::string>{"/dev/hidraw0 set", "/dev/hidraw0 get"}));
}

// One report, counted over sets and gets, shows the plan's fault; the
// reports around it are untouched. The probe answers A0 A1 A2 ...
TEST_F(Testbed, TheNthReportCountedOverSetsAndGetsShowsItsFault) {
  using kvn::sim::ReportFault;
  // What the probe answers to a normal 9-byte get: report id 0, then A0 to A7.
  const Bytes full{0, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
  struct Case {
    const char *name;
    uint32_t number;  // report 1 and 3 are sets, 2 and 4 gets
    ReportFault fault;
    int error;
    long faultyResult;
    // A failing get leaves the buffer as filled. A short answer copies the report id plus
    // shortAnswerBytes. A garbled answer inverts each data byte, so A0 becomes 5F.
    Bytes faultyGet;  // what the faulty get leaves in a buffer of 0xEE (report id 0)
  };
  const Case cases[] = {
      {"set fails", 3, ReportFault::Fail, ENODEV, -ENODEV, {}},
      {"get fails after its delay", 2, ReportFault::Fail, ETIMEDOUT, -ETIMEDOUT,
       {0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"short answer", 2, ReportFault::ShortAnswer, 0, 3, {0, 0xA0, 0xA1, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"garbled answer", 4, ReportFault::GarbledAnswer, 0, 9, {0, 0x5F, 0x5E, 0x5D, 0x5C, 0x5B, 0x5A, 0x59, 0x58}},
  };
  constexpr std::chrono::milliseconds kDelay(200);
  ProbeModel *probe = nullptr;
  kvn::sim::Node &node = PlugProbe(DescriptorKind::Vendor8, probe).Interface(0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FaultPlan plan;
    plan.faultReportNumber = c.number;
    plan.reportFault = c.fault;
    plan.reportErrno = c.error;
    plan.shortAnswerBytes = 2;
    plan.faultDelay = kDelay;
    node.SetFaults(plan);
    // Each case reapplies its plan and clears the records, so report number c.number sits at index
    // c.number − 1.
    node.ClearReports();
    const int fd = OpenNode(node);
    ASSERT_GE(fd, 0);
    for (uint32_t n = 1; n <= 4; ++n) {
      const bool isSet = n % 2 == 1;
      uint8_t report[9];
      // Each set is filled with its own number n, so the model's last data byte tells which set
      // last reached it. If set 3 fails, the model still holds set 1's bytes, which is n − 2.
      std::memset(report, isSet ? static_cast<int>(n) : 0xEE, sizeof report);
      report[0] = 0;
      const auto start = std::chrono::steady_clock::now();
      const int result = ::ioctl(fd, isSet ? HIDIOCSFEATURE(9) : HIDIOCGFEATURE(9), report);
      const int error = errno;
      if (n != c.number) {
        EXPECT_EQ(result, 9) << "report " << n;
        if (!isSet) {
          EXPECT_EQ(Bytes(report, report + 9), full) << "report " << n;
        }
        continue;
      }
      // The faulty report, whatever the fault, is delivered only after faultDelay, here at least
      // 200 ms.
      EXPECT_GE(std::chrono::steady_clock::now() - start, kDelay);
      // Failures are compared as −errno, in the same form the record stores.
      EXPECT_EQ(result < 0 ? -error : result, c.faultyResult);
      if (isSet) {
        EXPECT_EQ(Peek(node, [](ProbeModel &p) { return p.last.at(0); }), n - 2) << "never reached the model";
      } else {
        EXPECT_EQ(Bytes(report, report + 9), c.faultyGet);
      }
    }
    ::close(fd);
    EXPECT_EQ(node.Reports().at(c.number - 1).result, c.faultyResult);
  }
}

// A node that refuses opens, because it refuses read-write access or its
// product is gone, costs the host nothing however often it tries: the
// preload's socket for a failed open is released again (sim/preload_guard.c).
TEST_F(Testbed, FailedOpensOfANodeLeaveNoDescriptorBehind) {
  // Checks that the guard's exported symbol is loaded in this process, since the descriptor checks
  // below rely on it.
  ASSERT_NE(dlsym(RTLD_DEFAULT, "kvnsim_preload_guard_active"), nullptr)
      << "the testbed's guard is not in front of the umockdev preload";
  ProbeModel *probe = nullptr;
  kvn::sim::Product &product = PlugProbe(DescriptorKind::Vendor8, probe);
  kvn::sim::Node &node = product.Interface(0);
  FaultPlan plan;
  plan.refuseReadWrite = true;
  node.SetFaults(plan);
  const auto readOnlyReport = [&] {
    const int fd = OpenNode(node, O_RDONLY);
    ASSERT_GE(fd, 0);
    uint8_t report[9] = {};
    EXPECT_EQ(::ioctl(fd, HIDIOCSFEATURE(9), report), 9);
    ::close(fd);
  };
  // The first open runs before the snapshot, so the worker's own descriptors are already counted
  // in before.
  readOnlyReport();  // the testbed's worker sets itself up at its first client
  const std::map<int, std::string> before = kvn::test::SteadyOpenDescriptors();
  // Far more than the preload's 50 slots.
  for (int attempt = 0; attempt < 200; ++attempt) {
    errno = 0;
    ASSERT_LT(OpenNode(node, O_RDWR), 0);
    // Each refusal has to keep EACCES and not be replaced by an error from the preload's socket
    // handling.
    ASSERT_EQ(errno, EACCES) << "the refusal's own errno reaches the host";
  }
  readOnlyReport();
  // After 200 refused opens and another report, the set of open descriptors must be the same as
  // before.
  EXPECT_EQ(kvn::test::OpenDescriptorsSettled(before), before);

  // After the unplug, opens fail for a second reason, and the same descriptor check is repeated
  // against a fresh snapshot.
  product.Unplug();
  const std::map<int, std::string> unplugged = kvn::test::SteadyOpenDescriptors();
  for (int attempt = 0; attempt < 200; ++attempt) ASSERT_LT(OpenNode(node, O_RDONLY), 0);
  EXPECT_EQ(kvn::test::OpenDescriptorsSettled(unplugged), unplugged);
}

TEST_F(Testbed, UnusableProductsAndASecondTestbedAreRefused) {
  std::string error;
  kvn::sim::ProductSpec none;
  none.vendorId = 1;
  none.productId = 2;
  // Refused: a product with no interfaces, vendor and product id 0, and a name containing a
  // newline. None of them is counted.
  EXPECT_EQ(bed->AddProduct(std::move(none), error), nullptr);
  kvn::sim::ProductSpec zero;
  zero.interfaces.push_back(InterfaceSpec::Of(DescriptorKind::Vendor8));
  EXPECT_EQ(bed->AddProduct(std::move(zero), error), nullptr);
  kvn::sim::ProductSpec newline;
  newline.vendorId = 1;
  newline.productId = 2;
  newline.name = "two\nlines";
  newline.interfaces.push_back(InterfaceSpec::Of(DescriptorKind::Vendor8));
  EXPECT_EQ(bed->AddProduct(std::move(newline), error), nullptr);
  EXPECT_EQ(bed->ProductCount(), 0u);

  // The fixture's testbed is still alive, so a second one in the same process does not become
  // usable.
  kvn::sim::Testbed second;
  EXPECT_FALSE(second.Ok());
}

}  // namespace
