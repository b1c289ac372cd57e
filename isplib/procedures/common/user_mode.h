// The last step of a program procedure: the device goes back to its user
// firmware when the host asked for it (KvnISP_SetResetFlag).
#pragma once

#include "protocol/isp_context.h"

namespace kvn::procedures {

// ReturnUserMode07 when resetAfterProgram is set. A report that cannot be
// written stores 27 and gives false; a cleared flag sends nothing.
bool ReturnToUserMode(protocol::IspContext &context);

}  // namespace kvn::procedures
