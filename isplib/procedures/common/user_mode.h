// The last step of a program procedure: the device goes back to its user
// firmware when the host asked for it (KvnISP_SetResetFlag).
#pragma once

#include "protocol/isp_context.h"

namespace kvn::procedures {

using UserModeCommand = protocol::CommandResult (protocol::ISP_Command::*)();

// command (ReturnUserMode07 unless given) when resetAfterProgram is set, or
// whatever it says when whateverTheFlag. A report that cannot be written
// stores 27 and gives false; a cleared flag sends nothing.
bool ReturnToUserMode(protocol::IspContext &context,
                      UserModeCommand command = &protocol::ISP_Command::ReturnUserMode07,
                      bool whateverTheFlag = false);

}  // namespace kvn::procedures
