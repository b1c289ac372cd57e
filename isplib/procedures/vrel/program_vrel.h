// The 8-bit program skeleton: password, the member's own steps, erase and
// blank check, the image, the code option, the verify and the return to user
// mode, with every member's differences taken from its row.
#pragma once

#include "job_parameters.h"
#include "procedures/vrel/program_members.h"
#include "protocol/isp_context.h"

namespace kvn::procedures::vrel {

// Runs member `program` on the device that the connect procedure checked and
// whose layout it selected. True when the chip was programmed (codes 23 and
// 24 may still stand); a member this library does not carry stores 13.
bool ProgramVrel(VrelProgram program, const JobParameters &job, protocol::IspContext &context);

}  // namespace kvn::procedures::vrel
