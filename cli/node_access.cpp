/*
 * Lists the machine's hidraw nodes through libudev and describes each one for display.
 * ScanAllHidrawNodes walks the hidraw subsystem and passes each syspath to DescribeNode.
 * DescribeNode builds a HidrawNode from the node, its hid parent (whose HID_ID gives the ids) and
 * an optional USB device parent, then test-opens the node read-write to record the errno. Nodes
 * without a devnode, a sysname, a hid parent or a parsable HID_ID are dropped. The list is sorted
 * by the number after "hidraw", and ScanHidrawNodes filters it to one vendor and product.
 */
#include "node_access.h"

#include <fcntl.h>
#include <libudev.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kvnisp {
namespace {

// Attribute texts longer than this are cut: they are shown, never parsed.
constexpr size_t kMaxAttributeBytes = 256;

bool ParseHexField(const std::string &field, uint32_t &value) {
  // At most 8 hex digits, so the value fits in uint32_t and strtoul cannot overflow; an empty
  // field fails, e.g. the vendor of "0003::1234".
  if (field.empty() || field.size() > 8) return false;
  for (char c : field) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  // Every character is already a hex digit, so no end pointer is needed, and the signs, blanks and
  // "0x" that strtoul would accept are refused.
  value = static_cast<uint32_t>(std::strtoul(field.c_str(), nullptr, 16));
  return true;
}

int TryOpenReadWrite(const std::string &path) {
  // Only the outcome matters: the descriptor is closed at once, and O_NONBLOCK keeps the open from
  // waiting on the device.
  int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  // A failed open with errno 0 becomes EIO, because 0 is reserved for "opened".
  if (fd < 0) return errno == 0 ? EIO : errno;
  close(fd);
  return 0;
}

// A string of the device shown on one line: control characters become
// spaces, trailing blanks go, the length is bounded.
std::string Shown(const char *text) {
  if (text == nullptr) return {};
  // strnlen stops at kMaxAttributeBytes, so longer attribute text is cut there.
  std::string shown(text, strnlen(text, kMaxAttributeBytes));
  for (char &c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  return shown;
}

long NodeNumber(const std::string &name) {
  // Names that do not start with "hidraw", and a bare "hidraw", give -1, which sorts before every
  // numbered node; the digits-only check makes "hidraw10" give 10, so it sorts after "hidraw9".
  if (name.rfind("hidraw", 0) != 0 || name.size() == 6) return -1;
  for (size_t i = 6; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
  }
  return std::atol(name.c_str() + 6);
}

std::optional<HidrawNode> DescribeNode(udev *context, const char *syspath) {
  udev_device *device = udev_device_new_from_syspath(context, syspath);
  if (device == nullptr) return std::nullopt;
  std::optional<HidrawNode> node;
  const char *devnode = udev_device_get_devnode(device);
  const char *sysname = udev_device_get_sysname(device);
  // The parents belong to `device` and are not referenced separately, so only `device` is
  // unreferenced at the end.
  udev_device *hid = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr);
  const char *hidId = hid != nullptr ? udev_device_get_property_value(hid, "HID_ID") : nullptr;
  HidrawNode found;
  if (devnode != nullptr && sysname != nullptr && hidId != nullptr &&
      ParseHidId(hidId, found.vendorId, found.productId)) {
    found.name = Shown(sysname);
    found.devicePath = Shown(devnode);
    found.libraryName = Shown(udev_device_get_sysname(hid));
    found.hidName = Shown(udev_device_get_property_value(hid, "HID_NAME"));
    // The usb_device ancestor holds the product strings, and its sysname is the port path such as
    // "1-4.2"; the fields stay empty for a node not on USB.
    if (udev_device *usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device")) {
      found.product = Shown(udev_device_get_sysattr_value(usb, "product"));
      found.manufacturer = Shown(udev_device_get_sysattr_value(usb, "manufacturer"));
      found.serial = Shown(udev_device_get_sysattr_value(usb, "serial"));
      found.port = Shown(udev_device_get_sysname(usb));
    }
    found.openError = TryOpenReadWrite(found.devicePath);
    // node stays empty when any check above failed, so such a device is not listed at all.
    node = std::move(found);
  }
  udev_device_unref(device);
  return node;
}

}  // namespace

bool ParseHidId(const std::string &hidId, uint16_t &vendorId, uint16_t &productId) {
  size_t first = hidId.find(':');
  // The second colon is searched only after the first; without two colons the id is refused.
  size_t second = first == std::string::npos ? std::string::npos : hidId.find(':', first + 1);
  if (second == std::string::npos) return false;
  uint32_t bus = 0, vendor = 0, product = 0;
  if (!ParseHexField(hidId.substr(0, first), bus) || !ParseHexField(hidId.substr(first + 1, second - first - 1), vendor) ||
      !ParseHexField(hidId.substr(second + 1), product)) {
    return false;
  }
  // The fields may hold up to 32 bits, but ids above 0xFFFF are refused, e.g. vendor "00010000";
  // the bus is checked and then discarded.
  if (vendor > 0xFFFF || product > 0xFFFF) return false;
  vendorId = static_cast<uint16_t>(vendor);
  productId = static_cast<uint16_t>(product);
  return true;
}

// EACCES and EPERM are the errors a missing udev permission gives; ENOENT and the like fall
// outside.
bool IsPermissionError(int error) { return error == EACCES || error == EPERM; }

std::vector<HidrawNode> ScanAllHidrawNodes() {
  std::vector<HidrawNode> nodes;
  udev *context = udev_new();
  // Without a udev context the result is an empty list, the same as having no nodes.
  if (context == nullptr) return nodes;
  if (udev_enumerate *walk = udev_enumerate_new(context)) {
    if (udev_enumerate_add_match_subsystem(walk, "hidraw") >= 0 && udev_enumerate_scan_devices(walk) >= 0) {
      udev_list_entry *entry = nullptr;
      udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(walk)) {
        if (auto node = DescribeNode(context, udev_list_entry_get_name(entry))) nodes.push_back(std::move(*node));
      }
    }
    udev_enumerate_unref(walk);
  }
  udev_unref(context);
  // stable_sort keeps enumeration order among equal numbers, e.g. among several -1 names.
  std::stable_sort(nodes.begin(), nodes.end(), [](const HidrawNode &a, const HidrawNode &b) {
    return NodeNumber(a.name) < NodeNumber(b.name);
  });
  return nodes;
}

std::vector<HidrawNode> ScanHidrawNodes(uint16_t vendorId, uint16_t productId) {
  std::vector<HidrawNode> nodes = ScanAllHidrawNodes();
  std::erase_if(nodes, [&](const HidrawNode &node) { return node.vendorId != vendorId || node.productId != productId; });
  return nodes;
}

}  // namespace kvnisp
