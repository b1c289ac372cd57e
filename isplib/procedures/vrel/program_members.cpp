/*
 * Holds the rows of the members this library carries and finds one by its program; OptionPage,
 * LongReports and OptionBlock have no row here, so the lookup gives nullptr for them.
 */
#include "procedures/vrel/program_members.h"

#include <array>

#include "procedures/vrel/phases.h"

namespace kvn::procedures::vrel {
namespace {

using enum VrelProgram;

constexpr ErasePhase kErases{true, kEveryRecord};

// Only NoOption skips the code option update, and no row adds a step after the verify, so each run
// ends with the verify and the return to user mode.
constexpr std::array<VrelProgramMember, 4> kMembers{{
    // program       after password         encryption erase    data                code option after verify
    {WithEncryption, nullptr,               true,      kErases, kShortDataReports, true,       nullptr},
    {Basic,          nullptr,               false,     kErases, kShortDataReports, true,       nullptr},
    {WithXtalCheck,  ConfirmCrystalSetting, true,      kErases, kShortDataReports, true,       nullptr},
    {NoOption,       nullptr,               false,     kErases, kShortDataReports, false,      nullptr},
}};

}  // namespace

const VrelProgramMember *FindVrelProgramMember(VrelProgram program) {
  for (const VrelProgramMember &member : kMembers) {
    if (member.program == program) return &member;
  }
  return nullptr;
}

}  // namespace kvn::procedures::vrel
