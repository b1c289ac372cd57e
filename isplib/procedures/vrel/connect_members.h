// The members of the 8-bit connect skeleton, as data: which image bytes must
// match the boot loader's version, where the image keeps its version, the
// rule for unversioned images, and the program member that each variant of
// the device runs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "procedures/vrel/program_members.h"

namespace kvn::procedures::vrel {

// Byte of the boot loader's version that names the device's variant.
inline constexpr std::size_t kVariantByte = 3;

struct VrelConnectMember {
  int32_t group;                     // ProcedureGroup
  int32_t record;                    // kEveryRecord, or the one catalogue record the row is for
  uint8_t imageBytesCompared;        // leading version bytes that must match: 4 or 2
  bool versionAtByteAddress;         // the image version lies at byte versionWordAddress, not at 2x
  std::optional<VrelProgram> unversioned;  // member for an unversioned image; none: 12
  std::array<std::optional<VrelProgram>, 2> variants;  // variants 0 and 1; none, and any other: 13
};

// The row for catalogue record `record` (its group's, or the record's own);
// nullptr for a record outside the 8-bit skeleton.
const VrelConnectMember *FindVrelConnectMember(int32_t record);

// What the connect procedure does once both versions are known: the program
// member to run, or the code to end with.
struct VrelChoice {
  std::optional<VrelProgram> program;
  int32_t error;  // KVN_ISP_OK with a program; 12 or 13 without
};

// The image version against the device's (as many bytes as the member
// compares). On a difference an unversioned image (bytes 0-2 zero) on
// variant 0 runs the member's unversioned program where it has one, else
// 12; on equality the variant's program, else 13.
VrelChoice ChooseVrelProgram(const VrelConnectMember &member, const std::array<uint8_t, 4> &deviceVersion,
                             const std::array<uint8_t, 4> &imageVersion);

}  // namespace kvn::procedures::vrel
