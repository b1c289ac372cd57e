// The members of the 8-bit program skeleton, as data: which of the
// skeleton's optional steps each runs, how it sends the image, and the steps
// of its own that it adds after the password and after the verify.
#pragma once

#include <cstdint>

#include "procedures/vrel/vrel_run.h"

namespace kvn::procedures::vrel {

enum class VrelProgram : uint8_t {
  WithEncryption,
  Basic,
  WithXtalCheck,
  NoOption,
  OptionPage,
  LongReports,
  OptionBlock,
};

// A row that holds for every catalogue record of its group.
inline constexpr int32_t kEveryRecord = -1;
// The catalogue record of Vrel-07, the one chip of group 8 with two variants.
inline constexpr int32_t kVrel07Record = 8;

// Whether the erase phase (erase, erase wait, erase status, blank check) runs.
struct ErasePhase {
  bool runs;
  int32_t onlyForRecord;  // kEveryRecord, or the one catalogue record that erases
};

// How the image goes to the device after Enable Program.
struct DataPhase {
  uint16_t startWordAddress;  // Enable Program's start address
  uint32_t firstImageByte;    // image offset of the first data report
  uint32_t reportBytes;       // image bytes per raw data report: 8 or 64
  uint32_t blockDelays;       // SpinDelay of this many blockDelayMs after each report
  uint32_t progressTop;       // 100; 95 where option work follows the data, 100 after it
};

// Short data reports from word address 8: the boot loader keeps its own
// first 16 bytes (word addresses 0-7), so they are never sent.
inline constexpr DataPhase kShortDataReports{8, 16, 8, 1, 100};

struct VrelProgramMember {
  VrelProgram program;
  VrelStep afterPassword;  // nullptr: none
  bool setsEncryption;     // Set Encryption Algorithm after the password
  ErasePhase erase;
  DataPhase data;
  bool updatesCodeOption;  // the code option update between the data and the verify
  VrelStep afterVerify;    // option work after the verify; nullptr: none
};

// The member's row; nullptr for a member that this library does not carry.
const VrelProgramMember *FindVrelProgramMember(VrelProgram program);

}  // namespace kvn::procedures::vrel
