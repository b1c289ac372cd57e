// Fault knobs of the emulated 8-bit boot loader: which step goes wrong, and
// how. Written as a '+'-separated list, for example
//   nak:password+badsum:verify+fail-read:option-read#2
//
//   fail-write:STEP[#N]  the set-feature report of STEP fails (EPIPE); the
//                        device never sees it
//   fail-read:STEP[#N]   the get-feature report answering STEP fails (EPIPE)
//   garble:STEP[#N]      the answer of STEP carries a wrong part number
//                        (header byte 3 with bit 0 flipped)
//   nak:STEP[#N]         the answer of STEP carries no acknowledgement: its
//                        last status byte is 0xFB (for a checksum answer,
//                        byte 5); answers that carry data are unaffected
//   badsum:STEP[#N]      blank, verify, page-sum: the reported checksum is one off
//   vanish:STEP[#N]      the device is gone when STEP arrives (ENODEV; the
//                        product is unplugged)
//   accept-data:N        only N data reports are taken; later ones fail (EPIPE)
//   vanish-data:N        after N data reports the device is gone (ENODEV)
//   no-erase             the erase command is acknowledged but erases nothing
//   stuck:ADDR           the flash byte at ADDR cannot be programmed
//   option-stuck         a code option write (0x08, 0x28, the block's 0x03)
//                        is acknowledged but keeps the old value
//   busy:STEP:N          polled command set: the answer of STEP is busy for
//                        the first N reads after its fetch (instead of the
//                        model's busy= count)
//   ack-late:N           polled command set: each data report is
//                        acknowledged only at the (N+1)th read after it
//   no-ack:N             polled command set: the Nth data report (from 1) is
//                        never acknowledged, and not programmed
//
// #N picks the Nth time (from 1, counted since power-on) the device receives
// STEP's command; without it every time. Each part of a multi-part command
// counts on its own: the second part of the first code option read is
// option-read#2.
//
// STEP is one of entry, isp, version, password, encryption, erase, blank,
// program, data, option-read, option-write, verify, return, page-erase,
// page-sum, fetch, other. The erase's answer is the erase status that the host
// reads after its wait; blank and verify are both the checksum command
// (0x06 part 0), told apart by whether anything was programmed since the
// last chip erase; page-erase is an erase with a start other than 0 and
// page-sum the checksum from an address (0x06 part 1). The polled command
// set's commands are the same steps (0x21 is version, ...), with isp for
// 0x20 and fetch for 0x2A; the answer of a step is what the reads after its
// fetch return.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvn::sim {

enum class VrelStep : uint8_t {
  Entry,        // the boot-entry frame
  Isp,          // 0x20, enter ISP mode (polled command set)
  Version,      // 0x01, read the firmware version
  Password,     // 0x02, compare the ISP password
  Encryption,   // 0x03, set the encryption algorithm
  Erase,        // 0x04, erase; its answer is the erase status
  Blank,        // 0x06 with nothing programmed since the chip erase
  Program,      // 0x05, enable program
  Data,         // one raw data report
  OptionRead,   // 0x09, one part of a code option read
  OptionWrite,  // 0x08, one part of a code option write
  Verify,       // 0x06 after something was programmed
  Return,       // 0x07, back to the user firmware
  PageErase,    // 0x04 with a start other than 0: erase pages
  PageSum,      // 0x06 part 1: checksum to the end of a page
  Fetch,        // 0x2A, fetch the answer of the previous command (polled command set)
  Other,        // anything else
};
inline constexpr std::size_t kVrelStepCount = 17;

const char *VrelStepName(VrelStep step);
std::optional<VrelStep> ParseVrelStep(std::string_view name);

// Busy counts of VrelFaults that leave every step at the model's count.
inline constexpr std::array<int64_t, kVrelStepCount> kModelsBusyCount = [] {
  std::array<int64_t, kVrelStepCount> counts{};
  counts.fill(-1);
  return counts;
}();

// Which arrivals of which steps a fault hits.
class StepSelector {
 public:
  void Every(VrelStep step) { every_.set(static_cast<std::size_t>(step)); }
  void Only(VrelStep step, uint32_t occurrence) { only_.push_back({step, occurrence}); }
  // occurrence: the how-many-th arrival of step's command this is, from 1.
  bool Hits(VrelStep step, uint32_t occurrence) const;

 private:
  struct Pick {
    VrelStep step;
    uint32_t occurrence;
  };
  std::bitset<kVrelStepCount> every_;
  std::vector<Pick> only_;
};

struct VrelFaults {
  StepSelector failWrite;
  StepSelector failRead;
  StepSelector garble;
  StepSelector nak;
  StepSelector badSum;
  StepSelector vanish;
  int64_t acceptData = -1;    // -1: every data report is taken
  int64_t vanishData = -1;    // -1: never vanishes
  bool noErase = false;
  int64_t stuckAddress = -1;  // -1: every byte programs
  bool optionStuck = false;
  std::array<int64_t, kVrelStepCount> busy = kModelsBusyCount;  // per step; -1: the model's count
  int64_t ackLate = 0;        // reads that see a data report unacknowledged
  int64_t noAck = -1;         // -1: every data report is acknowledged
};

// Adds the faults of text to faults; false with a reason in error when an
// item is not understood.
bool ParseVrelFaults(std::string_view text, VrelFaults &faults, std::string &error);

}  // namespace kvn::sim
