#include "procedures/vrel_polled/polled_command_set.h"

namespace kvn::procedures::vrel {

const VrelCommands kPolledCommands{
    &ISP_Command::EnterIspMode20,
    &ISP_Command::GetFirmwareVersion21,
    &ISP_Command::CompareIspPassword22,
    &ISP_Command::SetEncryptionAlgorithm23,
    &ISP_Command::EnableErase24,
    &ISP_Command::ReadEraseStatus24,
    &ISP_Command::GetCheckSum26,
    // The boot loader takes its data from a fixed first word.
    [](ISP_Command &engine, uint16_t, uint16_t frames) { return engine.EnableProgram25(frames); },
    &ISP_Command::GetCodeOption29,
    &ISP_Command::SetCodeOption28,
    &ISP_Command::ReturnUserMode27,
};

}  // namespace kvn::procedures::vrel
