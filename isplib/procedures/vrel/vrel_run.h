// One run of the 8-bit program skeleton: the job, the context, the layout
// that the connect procedure selected and the command set of the chip's
// boot loader, handed from step to step.
#pragma once

#include <utility>

#include "chip_catalogue.h"
#include "job_parameters.h"
#include "procedures/vrel/command_set.h"
#include "protocol/isp_context.h"

namespace kvn::procedures::vrel {

struct VrelRun {
  const JobParameters &job;
  protocol::IspContext &context;
  const catalogue::ChipLayout &layout;
  const VrelCommands &commands;

  // Sends one command of the run's set to the device and tells whether it
  // ended with CommandOk.
  template <typename Command, typename... Args>
  bool Sends(Command command, Args &&...args) {
    return protocol::IspContext::CheckCommandResult((context.engine.*command)(std::forward<Args>(args)...));
  }
};

// A step that a member adds to the skeleton at a fixed place. False ends the
// run; the step has stored its code.
using VrelStep = bool (*)(VrelRun &run);

}  // namespace kvn::procedures::vrel
