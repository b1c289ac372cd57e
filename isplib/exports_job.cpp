// The job's exports: start, and the three getters a host polls.
#include "job.h"
#include "kvn_isp.h"
#include "library_state.h"

namespace {

// The header's meaning and warning tables are indexed by code: the codes must
// run 0, 1, 2, ... in the order of the list, without a gap.
#define KVN_ISP_ERROR_VALUE(name, value, warning, meaning) value,
constexpr int kErrorValues[] = {KVN_ISP_ERROR_CODES(KVN_ISP_ERROR_VALUE)};
#undef KVN_ISP_ERROR_VALUE

constexpr bool CodesRunInOrder() {
  int expected = 0;
  for (int value : kErrorValues) {
    if (value != expected++) return false;
  }
  return expected == KVN_ISP_HIGHEST_ERROR_CODE + 1;
}
static_assert(CodesRunInOrder(), "IspErrorCode must number its codes 0..KVN_ISP_HIGHEST_ERROR_CODE in order");

}  // namespace

extern "C" KVN_ISP_API int32_t KVN_ISP_CALL KvnISP_StartISP(void) {
  return kvn::job::StartIsp(kvn::State());
}

extern "C" KVN_ISP_API int32_t KVN_ISP_CALL KvnISP_GetISPProcessPos(void) {
  return kvn::State().context.progress.load(std::memory_order_acquire);
}

extern "C" KVN_ISP_API KvnBool KVN_ISP_CALL KvnISP_IsWorkFinished(void) {
  return kvn::State().workFinished.load(std::memory_order_acquire) ? 1 : 0;
}
