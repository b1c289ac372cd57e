// The progress rules of the program procedures. The host sees 0 at the start
// of the erase phase, 1-100 during the erase wait, 0 again at the start of
// the program phase, then a rise with the data reports.
#pragma once

#include <cstdint>

namespace kvn::procedures {

// Progress after data report `block` (from 0) of blockCount:
// floor(top * block / blockCount) + 1. top is 100, or 95 for the procedures
// that still have code option work to do after the data phase and show 100
// only when it is done. blockCount 0 gives top.
int32_t BlockProgress(uint32_t block, uint32_t blockCount, uint32_t top = 100);

}  // namespace kvn::procedures
