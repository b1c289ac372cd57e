// The polled command set (0x20-0x2A) as the 8-bit skeletons use it: the
// boot loader of group 6 (Vrel-09).
#pragma once

#include "procedures/vrel/command_set.h"

namespace kvn::procedures::vrel {

// Enter ISP Mode before the version; every answer fetched with 0x2A.
extern const VrelCommands kPolledCommands;

}  // namespace kvn::procedures::vrel
