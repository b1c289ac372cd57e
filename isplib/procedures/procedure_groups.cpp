#include "procedures/procedure_groups.h"

#include "kvn_isp.h"
#include "procedures/procedures.h"

namespace kvn::procedures {
namespace {

// Groups whose procedures this library does not carry end the device's run
// with "variant not supported" instead of passing as programmed.
bool ProcedureMissing(const JobParameters &, protocol::IspContext &context) {
  context.SetLastError(KVN_ISP_ERR_VARIANT);
  return false;
}

}  // namespace

const std::array<GroupEntry, kSelectorCount> kGroupTable{{
    {1, ConnectVrel},
    {2, ConnectVrel},
    {5, ConnectVrel},
    {3, ConnectVrel},
    {4, ConnectVrel},
    {5, ConnectVrel},
    {6, ProcedureMissing},
    {7, ConnectVrel},
    {8, ConnectVrel},
    {9, ConnectTolv},
    {10, ConnectVrel},
    {11, ConnectVrel},
}};

const GroupEntry *GroupOfSelector(uint32_t selector) {
  return selector < kSelectorCount ? &kGroupTable[selector] : nullptr;
}

void RunConnectProcedure(uint32_t selector, const JobParameters &params,
                         protocol::IspContext &context) {
  const GroupEntry *entry = GroupOfSelector(selector);
  if (entry == nullptr) {
    context.SetLastError(KVN_ISP_ERR_VARIANT);
    return;
  }
  entry->connect(params, context);  // its result is not examined: the code is the outcome
}

}  // namespace kvn::procedures
