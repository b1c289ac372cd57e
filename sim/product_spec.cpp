/*
 * Checks and builds the pieces of an emulated product before a front end plugs it in.
 * ProductSpecProblem returns the first problem it finds in a spec, and uses IsOneLine and
 * IsPortPath for the strings. InterfaceSpec::Of takes the descriptor bytes and report size from a
 * DescriptorKind. FaultPlan::DamageAnswer changes a get's answer for the faulty report.
 * ChooseBusPlace hands out bus numbers and "1-N" port paths from a counter kept by the caller.
 */
#include "product_spec.h"

#include <algorithm>

namespace kvn::sim {
namespace {

constexpr std::size_t kMaxDescriptorBytes = 4096;  // HID_MAX_DESCRIPTOR_SIZE

// The two-argument string is needed to hold the NUL; a plain "\n\0" literal would stop before it
// and test only for newlines.
bool IsOneLine(const std::string &text) { return text.find_first_of(std::string("\n\0", 2)) == std::string::npos; }

// "1-4" or "1-4.2.1": bus 1, then port numbers 1-255 joined by dots.
bool IsPortPath(const std::string &port) {
  // Each number after "1-" must have 1 to 3 digits, no leading zero and a value of at most 255.
  // "1-4.2" passes; "1-04", "1-4." and "1-256" fail. The length check runs before std::stoi, so
  // stoi never sees an overlong string.
  if (port.size() < 3 || port.compare(0, 2, "1-") != 0) return false;
  std::size_t start = 2;
  for (;;) {
    std::size_t end = port.find('.', start);
    const std::string number = port.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (number.empty() || number.size() > 3 || number[0] == '0' ||
        number.find_first_not_of("0123456789") != std::string::npos || std::stoi(number) > 255) {
      return false;
    }
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

}  // namespace

void FaultPlan::DamageAnswer(uint8_t *answer, std::size_t &sent) const {
  switch (reportFault) {
    case ReportFault::ShortAnswer:
      // The answer only ever shrinks: sent 64 with shortAnswerBytes 4 gives 4, and sent 2 stays 2.
      sent = std::min(sent, shortAnswerBytes);
      break;
    case ReportFault::GarbledAnswer:
      for (std::size_t i = 0; i < sent; ++i) answer[i] = static_cast<uint8_t>(~answer[i]);
      break;
    case ReportFault::Fail:
      // Fail leaves the answer and sent as they are.
      break;
  }
}

InterfaceSpec InterfaceSpec::Of(DescriptorKind kind, std::unique_ptr<DeviceModel> model) {
  InterfaceSpec def;
  def.descriptor = DescriptorBytes(kind);
  def.featureReportBytes = FeatureReportBytes(kind);
  def.model = std::move(model);
  return def;
}

std::string ProductSpecProblem(const ProductSpec &def) {
  // Checks run in order and the first failure is returned; an empty port passes, because it means
  // the next free one.
  if (def.interfaces.empty()) return "a product needs at least one interface";
  if (def.vendorId == 0 || def.productId == 0) return "a product needs nonzero vendor and product ids";
  for (const InterfaceSpec &i : def.interfaces) {
    if (i.descriptor.size() > kMaxDescriptorBytes) return "a report descriptor may hold at most 4096 bytes";
  }
  for (const std::string *text : {&def.name, &def.manufacturer, &def.serial}) {
    if (!IsOneLine(*text)) return "the product name, manufacturer and serial must be one line each";
  }
  if (!def.port.empty() && !IsPortPath(def.port)) return "a port path is 1-N or 1-N.M... (bus 1, port numbers 1-255)";
  return {};
}

std::string HidName(const ProductSpec &def) {
  return def.manufacturer.empty() ? def.name : def.manufacturer + " " + def.name;
}

bool ChooseBusPlace(const std::string &wanted, unsigned &nextNumber,
                    const std::function<bool(const std::string &port)> &taken, BusPlace &place, std::string &error) {
  // A number is taken from nextNumber even when a port is asked for, and the counter has advanced
  // even if the port turns out to be taken.
  place.number = nextNumber++;
  place.port = wanted;
  if (place.port.empty()) {
    while (taken("1-" + std::to_string(place.number))) place.number = nextNumber++;
    place.port = "1-" + std::to_string(place.number);
  } else if (taken(place.port)) {
    error = "port " + place.port + " is taken by another product";
    return false;
  }
  return true;
}

}  // namespace kvn::sim
