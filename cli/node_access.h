// What the machine shows of its hidraw nodes, beside the library's
// discovery: for every node the USB ids, the name the library gives the
// interface, the USB device's strings and port, and whether this process may
// open the node. It is a display layer (libudev): the library's exports stay
// the only way kvnisp talks to a product. It lets kvnisp tell "no product"
// from "a product whose node we may not open" (udev rules missing) and from
// "a product whose reports do not fit the chip", and name each product so a
// person can tell which is which.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvnisp {

struct HidrawNode {
  std::string name;           // "hidraw3"
  std::string devicePath;     // "/dev/hidraw3"
  std::string libraryName;    // the hid device's name, as KvnISP_GetDevName gives it
  std::string hidName;        // HID_NAME of the hid device, may be empty
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  // From the USB device above the interface; empty when it has none (or the
  // interface is not on USB).
  std::string product;
  std::string manufacturer;
  std::string serial;
  std::string port;           // the USB port path, "1-4.2"
  int openError = 0;          // errno of a read-write open; 0 when it opened
};

// Every hidraw node with a hid parent, in node number order.
std::vector<HidrawNode> ScanAllHidrawNodes();

// The nodes whose parent's HID_ID carries the two ids.
std::vector<HidrawNode> ScanHidrawNodes(uint16_t vendorId, uint16_t productId);

// True for the errors that mean "not allowed" rather than "not there".
bool IsPermissionError(int error);

// Reads a HID_ID value, "bbbb:vvvvvvvv:pppppppp" (hexadecimal).
bool ParseHidId(const std::string &hidId, uint16_t &vendorId, uint16_t &productId);

}  // namespace kvnisp
