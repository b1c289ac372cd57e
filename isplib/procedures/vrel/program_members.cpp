#include "procedures/vrel/program_members.h"

#include "procedures/vrel/phases.h"

namespace kvn::procedures::vrel {
namespace {

using enum VrelProgram;

constexpr ErasePhase kErases{true, kEveryRecord};
constexpr ErasePhase kNoErase{false, kEveryRecord};
// Option page chips of group 8: only Vrel-07 erases before its data.
constexpr ErasePhase kVrel07Erases{true, kVrel07Record};

// The members whose option work follows the data show at most 95 until it
// is done.
constexpr DataPhase kShortReportsTo95{8, 16, 8, 1, 95, nullptr};
// 64-byte reports of the whole image from word address 0, twice the block
// pause after each (group 10), or once (group 11).
constexpr DataPhase kLongReportsTo95{0, 0, 64, 2, 95, nullptr};
constexpr DataPhase kLongReportsOnePauseTo95{0, 0, 64, 1, 95, nullptr};

}  // namespace

// program, commands, after password, encryption, erase, data, after data, after verify, always returns
const VrelProgramMember kProgramVrelWithEncryption{
    WithEncryption, &kDirectCommands, nullptr, true, kErases, kShortDataReports, UpdateCodeOption, nullptr, false};
const VrelProgramMember kProgramVrelBasic{
    Basic, &kDirectCommands, nullptr, false, kErases, kShortDataReports, UpdateCodeOption, nullptr, false};
const VrelProgramMember kProgramVrelWithXtalCheck{
    WithXtalCheck, &kDirectCommands, ConfirmCrystalSetting, true, kErases, kShortDataReports, UpdateCodeOption,
    nullptr, false};
const VrelProgramMember kProgramVrelNoOption{
    NoOption, &kDirectCommands, nullptr, false, kErases, kShortDataReports, nullptr, nullptr, false};
const VrelProgramMember kProgramVrelOptionPage{
    OptionPage, &kDirectCommands, nullptr, false, kVrel07Erases, kShortReportsTo95, nullptr, RewriteOptionPage,
    false};
const VrelProgramMember kProgramVrelLongReports{
    LongReports, &kDirectCommands, nullptr, false, kErases, kLongReportsTo95, nullptr, RewriteLongReportPage, false};
const VrelProgramMember kProgramVrelOptionBlock{
    OptionBlock, &kDirectCommands, WriteCodeOptionBlock, false, kNoErase, kLongReportsOnePauseTo95, nullptr,
    nullptr, false};

}  // namespace kvn::procedures::vrel
