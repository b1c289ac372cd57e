// The polled boot loader answers every data report: after the report's
// pause the host reads until the answer acknowledges it.
#pragma once

#include "procedures/vrel/vrel_run.h"

namespace kvn::procedures::vrel {

// Reads at most three short reports, until one has 0xFA in byte 4 (the one
// byte the boot loader's acknowledgement is judged by). None of the three,
// or a read that fails, stores 44: the report was not acknowledged, and a
// device that cannot be read is not asked again.
bool AwaitDataAcknowledgement(VrelRun &run);

}  // namespace kvn::procedures::vrel
