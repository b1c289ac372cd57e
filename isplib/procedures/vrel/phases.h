// The steps of the 8-bit program skeleton. Each stores its code and returns
// false when it fails; the warnings 23 and 24 are stored by a step that
// still returns true.
#pragma once

#include "procedures/vrel/program_members.h"
#include "procedures/vrel/vrel_run.h"

namespace kvn::procedures::vrel {

// Compare ISP Password with the job's four password bytes (14).
bool SendPassword(VrelRun &run);

// Set Encryption Algorithm (16).
bool SetEncryption(VrelRun &run);

// The crystal question before anything is erased: the device's code option
// against the image's crystal bits, asked through the user-message layer
// when they differ. A No stores 43. A code option that cannot be read gives
// nothing to compare, and nothing is asked.
bool ConfirmCrystalSetting(VrelRun &run);

// Erase from eraseStart, the erase wait (progress 1-100, one eraseStepDelayMs
// each), the erase status (17, 18), then the blank check against the
// layout's blankChecksum (19).
bool EraseAndCheckBlank(VrelRun &run);

// Enable Program (20), then blockCount raw data reports as data says, each
// followed by its pause (21 when one cannot be written).
bool SendVrelImage(VrelRun &run, const DataPhase &data);

// The code option after programming: an unprotected chip gets the image's
// code option with the device's own first two bytes, which the image buffer
// keeps (22; warning 23 when the read-back differs); a protected chip is
// left alone with warning 24.
bool UpdateCodeOption(VrelRun &run);

// The device's checksum against the image's byte sum over checksumBytes
// (25 when it cannot be read, 26 when it differs).
bool VerifyVrelFlash(VrelRun &run);

}  // namespace kvn::procedures::vrel
