#include "product_spec.h"

namespace kvn::sim {
namespace {

constexpr std::size_t kMaxDescriptorBytes = 4096;  // HID_MAX_DESCRIPTOR_SIZE

}  // namespace

InterfaceSpec InterfaceSpec::Of(DescriptorKind kind, std::unique_ptr<DeviceModel> model) {
  InterfaceSpec def;
  def.descriptor = DescriptorBytes(kind);
  def.featureReportBytes = FeatureReportBytes(kind);
  def.model = std::move(model);
  return def;
}

std::string ProductSpecProblem(const ProductSpec &def) {
  if (def.interfaces.empty()) return "a product needs at least one interface";
  if (def.vendorId == 0 || def.productId == 0) return "a product needs nonzero vendor and product ids";
  for (const InterfaceSpec &i : def.interfaces) {
    if (i.descriptor.size() > kMaxDescriptorBytes) return "a report descriptor may hold at most 4096 bytes";
  }
  for (char c : def.name) {
    if (c == '\n' || c == '\0') return "the product name must be one line";
  }
  return {};
}

}  // namespace kvn::sim
