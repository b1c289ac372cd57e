/*
 * Maps data reports onto progress; for example, block 9 of 10 with top 95 gives floor(85.5) + 1 =
 * 86.
 */
#include "procedures/common/progress.h"

namespace kvn::procedures {

int32_t BlockProgress(uint32_t block, uint32_t blockCount, uint32_t top) {
  if (blockCount == 0) return static_cast<int32_t>(top);
  return static_cast<int32_t>(uint64_t{top} * block / blockCount) + 1;
}

}  // namespace kvn::procedures
