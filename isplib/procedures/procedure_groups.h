// The selector-to-group table: which procedure group, and so which connect
// procedure, programs the chips of a catalogue record's procedure selector.
// Adding a group changes this table only, never the job runner.
#pragma once

#include <array>
#include <cstdint>

#include "job_parameters.h"
#include "protocol/isp_context.h"

namespace kvn::procedures {

using ConnectProcedure = bool (*)(const JobParameters &, protocol::IspContext &);

// One procedure selector of the catalogue: its group and the group's
// connect procedure.
struct GroupEntry {
  int32_t group;  // ProcedureGroup 1-11
  ConnectProcedure connect;
};

inline constexpr uint32_t kSelectorCount = 12;

// Selectors 0-11 (selectors 2 and 5 share group 5).
extern const std::array<GroupEntry, kSelectorCount> kGroupTable;

// The entry of selector; nullptr above 11.
const GroupEntry *GroupOfSelector(uint32_t selector);

// Runs the connect procedure of selector's group on the selected device.
// A selector without an entry runs nothing and stores 13.
void RunConnectProcedure(uint32_t selector, const JobParameters &params,
                         protocol::IspContext &context);

}  // namespace kvn::procedures
