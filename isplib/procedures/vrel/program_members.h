// The members of the 8-bit program skeleton, as data: the command set they
// speak, which of the skeleton's optional steps each runs, how it sends the
// image, and the steps of its own that it adds at fixed places.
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
  Polled,
};

// A row that holds for every catalogue record of its group.
inline constexpr int32_t kEveryRecord = -1;
// The catalogue record of Vrel-07, the one chip of group 8 with two variants
// (and the one whose option page rewrite erases and rewrites the whole page).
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
  VrelStep afterEachReport;   // after a report's pause (the boot loader's answer to it); nullptr: none
};

// Short data reports from word address 8: the boot loader keeps its own
// first 16 bytes (word addresses 0-7), so they are never sent.
inline constexpr DataPhase kShortDataReports{8, 16, 8, 1, 100, nullptr};

struct VrelProgramMember {
  VrelProgram program;
  const VrelCommands *commands;
  VrelStep afterPassword;  // nullptr: none
  bool setsEncryption;     // Set Encryption Algorithm after the password
  ErasePhase erase;
  DataPhase data;
  VrelStep afterData;      // the code option work between the data and the verify; nullptr: none
  VrelStep afterVerify;    // option work after the verify; nullptr: none
  bool returnsWhateverTheFlag;  // back to user mode even when the host cleared the reset flag
};

// The members of the direct command set, one row each.
extern const VrelProgramMember kProgramVrelWithEncryption;
extern const VrelProgramMember kProgramVrelBasic;
extern const VrelProgramMember kProgramVrelWithXtalCheck;
extern const VrelProgramMember kProgramVrelNoOption;
extern const VrelProgramMember kProgramVrelOptionPage;
extern const VrelProgramMember kProgramVrelLongReports;
extern const VrelProgramMember kProgramVrelOptionBlock;

}  // namespace kvn::procedures::vrel
