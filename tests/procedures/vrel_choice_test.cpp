// The 8-bit connect skeleton's choice, once both versions are known: which
// program member runs, or which code ends the job, for every member row.
#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "chip_catalogue.h"
#include "kvn_isp.h"
#include "procedures/vrel/connect_members.h"

namespace kvn::test {
namespace {

using procedures::vrel::ChooseVrelProgram;
using procedures::vrel::FindVrelConnectMember;
using enum procedures::vrel::VrelProgram;
using Version = std::array<uint8_t, 4>;

struct ChoiceCase {
  const char *chip;
  Version device;
  Version image;
  std::optional<procedures::vrel::VrelProgram> program;
  int32_t code;
};

constexpr std::optional<procedures::vrel::VrelProgram> kNoProgram;

TEST(VrelConnectChoice, MemberTableRows) {
  const ChoiceCase cases[] = {
      // group 1: every variant 0/1 and unversioned runs the crystal check
      {"Vrel-27", {0, 1, 0, 1}, {0, 1, 0, 1}, WithXtalCheck, 0},
      {"Vrel-27", {0, 1, 0, 0}, {0, 0, 0, 9}, WithXtalCheck, 0},
      {"Vrel-27", {0, 1, 0, 2}, {0, 1, 0, 2}, kNoProgram, 13},
      // group 2: variant 1 basic; the unversioned rule needs variant 0
      {"Vrel-24", {0, 2, 7, 0}, {0, 2, 7, 0}, WithEncryption, 0},
      {"Vrel-24", {0, 2, 7, 1}, {0, 2, 7, 1}, Basic, 0},
      {"Vrel-24", {0, 2, 7, 0}, {0, 0, 0, 0}, WithEncryption, 0},
      {"Vrel-24", {0, 2, 7, 1}, {0, 0, 0, 1}, kNoProgram, 12},
      {"Vrel-24", {0, 2, 7, 0}, {0, 0, 1, 0}, kNoProgram, 12},  // byte 2 set: a versioned image
      {"Vrel-24", {0, 2, 7, 0}, {0, 2, 7, 1}, kNoProgram, 12},  // all four bytes compared
      // group 3: variant 1 unsupported even with a matching image
      {"Vrel-15", {0, 4, 0, 0}, {0, 4, 0, 0}, WithXtalCheck, 0},
      {"Vrel-15", {0, 4, 0, 1}, {0, 4, 0, 1}, kNoProgram, 13},
      // groups 4 and 7: basic on a matching image, encryption when unversioned
      {"Vrel-11", {0, 5, 0, 0}, {0, 5, 0, 0}, Basic, 0},
      {"Vrel-11", {0, 5, 0, 0}, {0, 0, 0, 0}, WithEncryption, 0},
      {"Vrel-08", {0, 8, 3, 0}, {0, 8, 3, 0}, Basic, 0},
      // group 5: no unversioned images
      {"Vrel-21", {0, 3, 0, 0}, {0, 0, 0, 0}, kNoProgram, 12},
      {"Vrel-10", {0, 6, 0, 0}, {0, 6, 0, 0}, WithXtalCheck, 0},
      // group 8: two bytes compared; Vrel-07 has two variants, the others one
      {"Vrel-07", {0, 9, 1, 0}, {0, 9, 0x55, 0x66}, NoOption, 0},
      {"Vrel-07", {0, 9, 0, 1}, {0, 9, 0, 0}, OptionPage, 0},
      {"Vrel-07", {0, 9, 0, 0}, {0, 0, 0, 0}, kNoProgram, 12},
      {"Vrel-02", {0, 11, 0, 0}, {0, 11, 0, 0}, OptionPage, 0},
      {"Vrel-02", {0, 11, 0, 1}, {0, 11, 0, 0}, kNoProgram, 13},
      {"Zenk-01", {0, 11, 0, 0}, {0, 11, 4, 4}, OptionPage, 0},
      // groups 10 and 11: variant 0 only
      {"Vrel-05", {0, 10, 0, 0}, {0, 10, 0, 0}, LongReports, 0},
      {"Vrel-05", {0, 10, 0, 1}, {0, 10, 0, 1}, kNoProgram, 13},
      {"Vrel-01", {0, 12, 0, 0}, {0, 12, 9, 9}, OptionBlock, 0},
      {"Vrel-01", {0, 12, 0, 0}, {0, 13, 0, 0}, kNoProgram, 12},
  };
  for (const ChoiceCase &c : cases) {
    const auto *member = FindVrelConnectMember(*catalogue::LookupChipRow(c.chip));
    ASSERT_NE(member, nullptr) << c.chip;
    const auto choice = ChooseVrelProgram(*member, c.device, c.image);
    EXPECT_EQ(choice.program, c.program) << c.chip << " variant " << int{c.device[3]};
    EXPECT_EQ(choice.error, c.program ? KVN_ISP_OK : c.code) << c.chip << " variant " << int{c.device[3]};
  }
}

TEST(VrelConnectChoice, OnlyTheEightBitSkeletonsChipsHaveARow) {
  for (const char *chip : {"Tolv-01", "Tolv-07", "Vrel-09"}) {
    EXPECT_EQ(FindVrelConnectMember(*catalogue::LookupChipRow(chip)), nullptr) << chip;
  }
  EXPECT_EQ(FindVrelConnectMember(-1), nullptr);
  EXPECT_EQ(FindVrelConnectMember(catalogue::kChipRecordCount), nullptr);
}

}  // namespace
}  // namespace kvn::test
