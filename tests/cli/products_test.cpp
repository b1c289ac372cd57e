// Numbering the products over both id pairs, naming them, choosing among
// them, and the check that a library row still names its product.
#include "products.h"

#include "kvn_product.h"

#include <gtest/gtest.h>

namespace kvnisp {
namespace {

// The third field is the bootLoader flag, which NumberProducts carries into each product's ids;
// the user-firmware pair has it false and the boot pair true.
const IdPair kUser{KVN_DEVICE_VENDOR_ID, KVN_DEVICE_PRODUCT_ID, false};
const IdPair kBoot{KVN_BOOT_VENDOR_ID, KVN_BOOT_PRODUCT_ID, true};

// devicePath is "/dev/" plus the name, so "hidraw1" becomes "/dev/hidraw1"; the choice tests match
// keys against both forms.
HidrawNode Node(const std::string &name, const std::string &libraryName, const std::string &serial,
                const std::string &port) {
  HidrawNode node;
  node.name = name;
  node.devicePath = "/dev/" + name;
  node.libraryName = libraryName;
  node.serial = serial;
  node.port = port;
  return node;
}

// Two products under the user-firmware ids (one sharing its serial with the
// boot loader's), one in its boot loader.
std::vector<Product> ThreeProducts() {
  // Each node's libraryName repeats an entry of its pair's names, and the expected libraryRow of
  // each product equals that entry's position, so the user pair gives rows 0 and 1 and the boot
  // pair row 0 again.
  PairProbe user;
  user.ids = kUser;
  user.libraryCount = 2;
  user.names = {"0003:1209:0047.0001", "0003:1209:0047.0003"};
  user.nodes = {Node("hidraw0", "0003:1209:0047.0001", "SN-A", "1-1"),
                Node("hidraw2", "0003:1209:0047.0003", "SN-SAME", "1-3")};
  // The boot node's serial "SN-SAME" equals the second user node's, so choosing by that serial
  // must come out ambiguous.
  PairProbe boot;
  boot.ids = kBoot;
  boot.libraryCount = 1;
  boot.names = {"0003:1209:7140.0002"};
  boot.nodes = {Node("hidraw1", "0003:1209:7140.0002", "SN-SAME", "1-2.4")};
  // Pairs are passed user first, so the boot product is numbered after both user products.
  return NumberProducts({user, boot});
}

// Numbers run 0, 1, 2 across both pairs, while libraryRow restarts at 0 in each pair, so the boot
// product is number 2 but row 0.
TEST(NumberProducts, OneRunningNumberOverBothPairs) {
  std::vector<Product> products = ThreeProducts();
  ASSERT_EQ(products.size(), 3u);
  const struct {
    int number, row;
    bool boot;
    const char *node;
  } expected[] = {{0, 0, false, "/dev/hidraw0"}, {1, 1, false, "/dev/hidraw2"}, {2, 0, true, "/dev/hidraw1"}};
  for (size_t i = 0; i < products.size(); ++i) {
    EXPECT_EQ(products[i].number, expected[i].number);
    EXPECT_EQ(products[i].libraryRow, expected[i].row);
    EXPECT_EQ(products[i].ids.bootLoader, expected[i].boot);
    // node is checked before it is dereferenced, so a missing node stops this test instead of
    // crashing it.
    ASSERT_TRUE(products[i].node);
    EXPECT_EQ(products[i].node->devicePath, expected[i].node);
  }
  EXPECT_EQ(ProductLabel(products[2]), "#2 /dev/hidraw1");
}

// One node of the pair fails to open with EACCES. By default the whole pair then yields no
// products, even the node that opened; with the second argument true, one product comes back.
TEST(NumberProducts, APairWithARefusedNodeGivesNoProducts) {
  PairProbe user;
  user.ids = kUser;
  user.libraryCount = 1;
  user.names = {"0003:1209:0047.0001"};
  user.nodes = {Node("hidraw0", "0003:1209:0047.0001", "", ""), Node("hidraw1", "0003:1209:0047.0002", "", "")};
  user.nodes[1].openError = EACCES;
  EXPECT_TRUE(NumberProducts({user}).empty());
  EXPECT_EQ(NumberProducts({user}, true).size(), 1u);   // what list shows beside the refusal
}

TEST(ChooseProducts, TheRulesOfChoice) {
  const std::vector<Product> products = ThreeProducts();
  struct Case {
    const char *what;
    Selection selection;
    std::vector<size_t> chosen;
    bool ambiguous;
    bool unknown;
  };
  // Each selection is written as {device keys, all, index, mask}. Mask 0x5 is binary 101, bits 0
  // and 2, so products 0 and 2; 0x8 sets only bit 3, past the three products, so nothing is
  // chosen. With several keys, "1-3" names product 1, "SN-A" product 0 and "hidraw2" product 1
  // again, giving {1, 0}: first-seen order, no repeats.
  const Case cases[] = {
      {"several without a choice", {}, {}, true, false},
      {"--all", {{}, true, {}, {}}, {0, 1, 2}, false, false},
      {"--index counts over both pairs", {{}, false, 2u, {}}, {2}, false, false},
      {"--index past the end", {{}, false, 3u, {}}, {}, false, false},
      {"--mask", {{}, false, {}, 0x5u}, {0, 2}, false, false},
      {"--mask past the end", {{}, false, {}, 0x8u}, {}, false, false},
      {"--device by node", {{"/dev/hidraw1"}, false, {}, {}}, {2}, false, false},
      {"--device by node name", {{"hidraw2"}, false, {}, {}}, {1}, false, false},
      {"--device by serial", {{"SN-A"}, false, {}, {}}, {0}, false, false},
      {"--device by port", {{"1-2.4"}, false, {}, {}}, {2}, false, false},
      {"--device by library name", {{"0003:1209:0047.0003"}, false, {}, {}}, {1}, false, false},
      {"several --device in order, twice the same once", {{"1-3", "SN-A", "hidraw2"}, false, {}, {}}, {1, 0}, false, false},
      {"a serial two products share", {{"SN-SAME"}, false, {}, {}}, {}, true, false},
      {"a key that names nothing", {{"/dev/hidraw9"}, false, {}, {}}, {}, false, true},
  };
  for (const Case &c : cases) {
    ProductChoice choice = ChooseProducts(products, c.selection);
    EXPECT_EQ(choice.chosen, c.chosen) << c.what;
    EXPECT_EQ(choice.ambiguous, c.ambiguous) << c.what;
    EXPECT_EQ(choice.unknownDevice, c.unknown) << c.what;
    // For every case an error text is present exactly when nothing was chosen.
    EXPECT_EQ(choice.chosen.empty(), !choice.error.empty()) << c.what << ": " << choice.error;
  }
  // One product needs no choice; none chooses nothing without an error.
  EXPECT_EQ(ChooseProducts({products.front()}, {}).chosen, std::vector<size_t>{0});
  // An empty product list chooses nothing.
  EXPECT_TRUE(ChooseProducts({}, {}).chosen.empty());
}

// RowNamed gives the position of the exact name in the list: ".0001" sits at index 1.
TEST(RowNamed, TheRowStillNamingTheProduct) {
  const std::vector<std::string> names = {"0003:1209:0047.0004", "0003:1209:0047.0001"};
  EXPECT_EQ(RowNamed(names, "0003:1209:0047.0001"), 1);
  // The product was replugged (new instance number) or is gone.
  EXPECT_EQ(RowNamed(names, "0003:1209:0047.0002"), std::nullopt);
  // An empty list names no row.
  EXPECT_EQ(RowNamed({}, "0003:1209:0047.0001"), std::nullopt);
}

}  // namespace
}  // namespace kvnisp
