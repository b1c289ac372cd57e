// The steps of the 8-bit program skeleton. Each stores its code and returns
// false when it fails; the warnings 23 and 24 are stored by a step that
// still returns true. Every command goes out in the run's command set.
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

// The same question where the code option read is a checked step of its
// own: a read that fails stores 22.
bool ConfirmCrystalSettingAfterCheckedRead(VrelRun &run);

// Erase from eraseStart, the erase wait (progress 1-100, one eraseStepDelayMs
// each), the erase status (17, 18), then the blank check against the
// layout's blankChecksum (19).
bool EraseAndCheckBlank(VrelRun &run);

// Enable Program (20), then blockCount raw data reports as data says, each
// followed by its pause and the data phase's own step (21 when one cannot
// be written).
bool SendVrelImage(VrelRun &run, const DataPhase &data);

// The code option after programming: an unprotected chip gets the image's
// code option with the device's own first two bytes, which the image buffer
// keeps (22; warning 23 when the read-back differs); a protected chip is
// left alone with warning 24.
bool UpdateCodeOption(VrelRun &run);

// The code option as the image has it, on an unprotected chip (22); the
// read-back is not compared, and a protected chip is left alone without a
// warning.
bool WriteImageCodeOption(VrelRun &run);

// The device's checksum against the image's byte sum over checksumBytes
// (25 when it cannot be read, 26 when it differs).
bool VerifyVrelFlash(VrelRun &run);

// Group 8, after the verify: the option page at word 0x0F00 takes the
// device's code option merged into the image's (Vrel-07: the whole page,
// erased first, its body the library's built-in page; Vrel-02 and Zenk-01:
// its last 8 bytes), then its checksum is checked (17, 19, 20, 22, 25, 26).
// A protected chip's page is left alone.
bool RewriteOptionPage(VrelRun &run);

// Group 10, after the verify: the option page at word 0x3F00 is erased and
// written again from the image, whose last 16 bytes first take the device's
// code option (35-38, 40, 45). A protected chip's page is left alone.
bool RewriteLongReportPage(VrelRun &run);

// Group 11, right after the password: the image's last 32 bytes become the
// chip's code option block and are read back (32, 35, 40).
bool WriteCodeOptionBlock(VrelRun &run);

}  // namespace kvn::procedures::vrel
