/*
 * Fills the command table with the direct command set, with no ISP-mode entry command; the Enable
 * Program entry wraps the member call in a lambda to match the table's free-function slot.
 */
#include "procedures/vrel/command_set.h"

namespace kvn::procedures::vrel {

const VrelCommands kDirectCommands{
    nullptr,
    &ISP_Command::GetFirmwareVersion01,
    &ISP_Command::CompareIspPassword02,
    &ISP_Command::SetEncryptionAlgorithm03,
    &ISP_Command::EnableErase04,
    &ISP_Command::ReadEraseStatus04,
    &ISP_Command::GetCheckSum06,
    [](ISP_Command &engine, uint16_t startWord, uint16_t frames) { return engine.EnableProgram05(startWord, frames); },
    &ISP_Command::GetCodeOption09,
    &ISP_Command::SetCodeOption08,
    &ISP_Command::ReturnUserMode07,
};

}  // namespace kvn::procedures::vrel
