/*
 * Maps each exit status to the short word written as "status" in the JSON object.
 */
#include "exit_status.h"

namespace kvnisp {

const char *ExitStatusWord(int status) {
  switch (status) {
    case kExitSuccess: return "success";
    case kExitOtherFailure: return "error";
    case kExitUsage: return "usage-error";
    case kExitImage: return "image-error";
    case kExitNoDevice: return "no-device";
    case kExitJobFailed: return "job-failed";
    case kExitPermission: return "permission-denied";
    case kExitInterrupted: return "interrupted";
    case kExitTerminated: return "terminated";
    // Any number outside the listed statuses reads as "error", the same word as status 1.
    default: return "error";
  }
}

}  // namespace kvnisp
