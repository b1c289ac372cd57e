// The members of the 8-bit connect skeleton, as data: the command set of
// the boot loader, which image bytes must match its version, where the
// image keeps its version, the rule for unversioned images, and the program
// member that each variant of the device runs.
#pragma once

#include <array>
#include <cstdint>

#include "job_parameters.h"
#include "procedures/vrel/program_members.h"
#include "protocol/isp_context.h"

namespace kvn::procedures::vrel {

// Byte of the boot loader's version that names the device's variant.
inline constexpr std::size_t kVariantByte = 3;

struct VrelConnectMember {
  int32_t group;                     // ProcedureGroup
  int32_t record;                    // kEveryRecord, or the one catalogue record the row is for
  const VrelCommands *commands;      // the boot loader's command set (the version read, ISP mode)
  uint8_t imageBytesCompared;        // leading version bytes that must match: 4 or 2
  bool versionAtByteAddress;         // the image version lies at byte versionWordAddress, not at 2x
  const VrelProgramMember *unversioned;  // member for an unversioned image; nullptr: 12
  std::array<const VrelProgramMember *, 2> variants;  // variants 0 and 1; nullptr, and any other: 13
};

// The row for catalogue record `record` (its group's, or the record's own);
// nullptr for a record outside the direct-answer 8-bit groups.
const VrelConnectMember *FindVrelConnectMember(int32_t record);

// What the connect procedure does once both versions are known: the program
// member to run, or the code to end with.
struct VrelChoice {
  const VrelProgramMember *program;
  int32_t error;  // KVN_ISP_OK with a program; 12 or 13 without
};

// The image version against the device's (as many bytes as the member
// compares). On a difference an unversioned image (bytes 0-2 zero) on
// variant 0 runs the member's unversioned program where it has one, else
// 12; on equality the variant's program, else 13.
VrelChoice ChooseVrelProgram(const VrelConnectMember &member, const std::array<uint8_t, 4> &deviceVersion,
                             const std::array<uint8_t, 4> &imageVersion);

// The connect skeleton for member: boot entry (7), ISP mode where the
// command set has it and the boot loader's version (10), the chip's id in
// its bytes 0-1 (11), layout selection by the variant (13 for a variant
// past the chip's rows), the image's version (12), then the chosen program
// member. The device and image versions start from zero.
bool ConnectVrelMember(const VrelConnectMember &member, const JobParameters &job, protocol::IspContext &context);

}  // namespace kvn::procedures::vrel
