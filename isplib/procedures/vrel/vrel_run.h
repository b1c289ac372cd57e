// One run of the 8-bit program skeleton: the job, the context and the layout
// that the connect procedure selected, handed from step to step.
#pragma once

#include "chip_catalogue.h"
#include "job_parameters.h"
#include "protocol/isp_context.h"

namespace kvn::procedures::vrel {

struct VrelRun {
  const JobParameters &job;
  protocol::IspContext &context;
  const catalogue::ChipLayout &layout;
};

// A step that a member adds to the skeleton at a fixed place. False ends the
// run; the step has stored its code.
using VrelStep = bool (*)(VrelRun &run);

}  // namespace kvn::procedures::vrel
