// The display layer's view of emulated products: libudev's hidraw nodes
// with their ids, library names, USB strings and ports, and which ones may
// not be opened.
#include "node_access.h"

#include "testbed.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace kvnisp {
namespace {

using kvn::sim::DescriptorKind;
using kvn::sim::InterfaceSpec;

// Needs the test bed's preload to be active, since the emulated products exist only through it;
// each test starts a fresh Testbed.
class NodeScan : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kvn::sim::Testbed::PreloadActive());
    bed_ = std::make_unique<kvn::sim::Testbed>();
    ASSERT_TRUE(bed_->Ok()) << bed_->Error();
  }
  // Adds an emulated product with vendor 0x1209, the name "Pad" and one Vendor64 interface per
  // requested interface. The manufacturer is set only when a serial is given, so a product without
  // a serial has an empty manufacturer.
  kvn::sim::Product &Plug(uint16_t productId, const std::string &serial, const std::string &port,
                          std::size_t interfaces = 1) {
    kvn::sim::ProductSpec def;
    def.vendorId = 0x1209;
    def.productId = productId;
    def.name = "Pad";
    def.manufacturer = serial.empty() ? "" : "Orvane";
    def.serial = serial;
    def.port = port;
    for (std::size_t i = 0; i < interfaces; ++i) def.interfaces.push_back(InterfaceSpec::Of(DescriptorKind::Vendor64));
    std::string error;
    kvn::sim::Product *product = bed_->AddProduct(std::move(def), error);
    EXPECT_NE(product, nullptr) << error;
    return *product;
  }
  std::unique_ptr<kvn::sim::Testbed> bed_;
};

// A product with two interfaces yields two nodes with the same identity, numbered in the order of
// plugging; the empty port given to the second product is reported as "1-2".
TEST_F(NodeScan, EveryNodeWithItsIdentity) {
  kvn::sim::Product &first = Plug(0x0047, "SN-1", "1-4.2", 2);
  Plug(0x7140, "", "");
  std::vector<HidrawNode> nodes = ScanAllHidrawNodes();
  ASSERT_EQ(nodes.size(), 3u);
  struct Expected {
    const char *path;
    uint16_t productId;
    const char *serial, *manufacturer, *port;
  } expected[] = {{"/dev/hidraw0", 0x0047, "SN-1", "Orvane", "1-4.2"},
                  {"/dev/hidraw1", 0x0047, "SN-1", "Orvane", "1-4.2"},
                  {"/dev/hidraw2", 0x7140, "", "", "1-2"}};
  for (size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_EQ(nodes[i].devicePath, expected[i].path);
    EXPECT_EQ(nodes[i].vendorId, 0x1209);
    EXPECT_EQ(nodes[i].productId, expected[i].productId);
    EXPECT_EQ(nodes[i].product, "Pad");
    EXPECT_EQ(nodes[i].serial, expected[i].serial);
    EXPECT_EQ(nodes[i].manufacturer, expected[i].manufacturer);
    EXPECT_EQ(nodes[i].port, expected[i].port);
    EXPECT_EQ(nodes[i].openError, 0);
  }
  // The name the library gives an interface is its hid device's name.
  EXPECT_EQ(nodes[1].libraryName, first.Interface(1).HidName());
  // ScanHidrawNodes keeps only nodes whose vendor and product ids match the given ones.
  EXPECT_EQ(ScanHidrawNodes(0x1209, 0x7140).size(), 1u);
  EXPECT_TRUE(ScanHidrawNodes(0x1209, 0x1111).empty());
}

// A fault plan that refuses read-write opening must show on the node as a permission error, while
// ENOENT is not one.
TEST_F(NodeScan, ANodeThatMayNotBeOpenedGivesAPermissionError) {
  kvn::sim::Product &product = Plug(0x0047, "", "");
  kvn::sim::FaultPlan plan;
  plan.refuseReadWrite = true;
  product.Interface(0).SetFaults(plan);
  std::vector<HidrawNode> nodes = ScanHidrawNodes(0x1209, 0x0047);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_TRUE(IsPermissionError(nodes[0].openError)) << nodes[0].openError;
  EXPECT_FALSE(IsPermissionError(ENOENT));
}

// The id has bus, vendor and product fields. Rejected are a missing product, a vendor field above
// 16 bits, a non-hex digit, an empty string and the bus alone.
TEST(ParseHidId, ReadsBusVendorAndProduct) {
  uint16_t vendor = 0, product = 0;
  EXPECT_TRUE(ParseHidId("0003:00001209:00007140", vendor, product));
  EXPECT_EQ(vendor, 0x1209);
  EXPECT_EQ(product, 0x7140);
  for (const char *bad : {"0003:00001209:", "0003:00011209:00000001", "0003:0000120G:00000047", "", "0003"}) {
    EXPECT_FALSE(ParseHidId(bad, vendor, product)) << bad;
  }
}

}  // namespace
}  // namespace kvnisp
