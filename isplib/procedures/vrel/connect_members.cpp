/*
 * Holds the 8-bit connect members as a table and chooses the program member for a device.
 * FindVrelConnectMember maps a catalogue record to its procedure group. It then returns the first
 * row for that group whose record is kEveryRecord or the record itself. ChooseVrelProgram compares
 * the leading version bytes of device and image, then returns the variant's program, the
 * unversioned fallback, or an error code.
 */
#include "procedures/vrel/connect_members.h"

#include <algorithm>

#include "kvn_isp.h"
#include "procedures/common/working_catalogue.h"
#include "procedures/procedure_groups.h"

namespace kvn::procedures::vrel {
namespace {

using enum VrelProgram;

constexpr std::optional<VrelProgram> kNone;  // 12 for an unversioned image, 13 for a variant

// The first row that matches a record wins: Vrel-07's own row of group 8
// stands before the row of the group's other chips.
constexpr std::array<VrelConnectMember, 10> kMembers{{
    // group record         bytes at byte  unversioned     variant 0       variant 1
    {1, kEveryRecord, 4, false, WithXtalCheck, {WithXtalCheck, WithXtalCheck}},
    {2, kEveryRecord, 4, false, WithEncryption, {WithEncryption, Basic}},
    {3, kEveryRecord, 4, false, WithXtalCheck, {WithXtalCheck, kNone}},
    {4, kEveryRecord, 4, false, WithEncryption, {Basic, kNone}},
    {5, kEveryRecord, 4, false, kNone, {WithXtalCheck, kNone}},
    {7, kEveryRecord, 4, false, WithEncryption, {Basic, kNone}},
    {8, kVrel07Record, 2, false, kNone, {NoOption, OptionPage}},
    {8, kEveryRecord, 2, false, kNone, {OptionPage, kNone}},
    {10, kEveryRecord, 2, false, kNone, {LongReports, kNone}},
    {11, kEveryRecord, 2, true, kNone, {OptionBlock, kNone}},
}};

bool IsUnversioned(const std::array<uint8_t, 4> &imageVersion) {
  return imageVersion[0] == 0 && imageVersion[1] == 0 && imageVersion[2] == 0;
}

}  // namespace

const VrelConnectMember *FindVrelConnectMember(int32_t record) {
  if (!WorkingCatalogue::IsRecord(record)) return nullptr;
  const GroupEntry *entry =
      GroupOfSelector(catalogue::kChipRecords[static_cast<std::size_t>(record)].procedureSelector);
  if (entry == nullptr) return nullptr;
  for (const VrelConnectMember &member : kMembers) {
    if (member.group == entry->group && (member.record == kEveryRecord || member.record == record))
      return &member;
  }
  return nullptr;
}

VrelChoice ChooseVrelProgram(const VrelConnectMember &member, const std::array<uint8_t, 4> &deviceVersion,
                             const std::array<uint8_t, 4> &imageVersion) {
  const uint8_t variant = deviceVersion[kVariantByte];
  // Never compares past the four version bytes.
  const std::size_t compared = std::min<std::size_t>(member.imageBytesCompared, deviceVersion.size());
  if (!std::equal(deviceVersion.begin(), deviceVersion.begin() + compared, imageVersion.begin())) {
    // The unversioned fallback applies only on a mismatch: a device at variant 0 with an image
    // version of 00 00 00 xx runs the row's unversioned member where there is one; a device at
    // variant 1, or a row without such a member, gives 12.
    if (member.unversioned && variant == 0 && IsUnversioned(imageVersion))
      return {member.unversioned, KVN_ISP_OK};
    return {kNone, KVN_ISP_ERR_IMAGE_VERSION};
  }
  // Variant 0 or 1 with a member in its slot runs that member; variant 2 or higher, or an empty
  // slot, gives the variant error.
  if (variant < member.variants.size() && member.variants[variant]) return {member.variants[variant], KVN_ISP_OK};
  return {kNone, KVN_ISP_ERR_VARIANT};
}

}  // namespace kvn::procedures::vrel
