/*
 * Records the device's version bytes 2-3 in the working record and selects the layout variant that
 * one version byte names.
 */
#include "procedures/common/layout_selection.h"

#include "procedures/common/working_catalogue.h"

namespace kvn::procedures {

bool SelectLayoutByVersionByte(int32_t record, const std::array<uint8_t, 4> &deviceVersion,
                               std::size_t variantByte) {
  WorkingChipRecord &working = Working().Record(record);
  working.record.expectedVersion[2] = deviceVersion[2];
  working.record.expectedVersion[3] = deviceVersion[3];
  // An out-of-range variantByte fails before it is used as an index, and the version bytes stay
  // written.
  return variantByte < deviceVersion.size() && Working().SelectLayout(record, deviceVersion[variantByte]);
}

}  // namespace kvn::procedures
