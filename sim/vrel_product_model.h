// The emulated product on one of the 8-bit chips: its user firmware and
// boot loader (sim/vrel_bootloader.h) behind one HID interface, as
// kvnisp-sim's model "product" when chip= names an 8-bit chip. The
// interface's reports are the chip's own length unless report= says
// otherwise (9 bytes with the report id for most chips).
//
// Options (besides the framework's own vid=, pid=, report=, model=):
//   chip=Vrel-24         which chip (letter case ignored); every 8-bit name
//                        of the catalogue
//   mode=user|boot       starts in the user firmware (default) or already in
//                        the boot loader
//   variant=N            version byte 3, 0-255 (default 0); variant 1 of a
//                        chip with two program areas has the second one
//   version=00:02:00:01  all four version bytes (':' '.' '-' allowed between
//                        bytes), instead of variant=; by default the chip's
//                        two id bytes, 0, the variant
//   password=20461379    the ISP password the boot loader accepts, 8 digits;
//                        the product's own by default
//   codeoption=HEX       the code option at power-on in hex (separators
//                        allowed), as the chip's code option read returns
//                        it (sim/vrel_chips.h has the chip's own):
//                        8 bytes on most chips, byte 6 holding the crystal
//                        and the security bits (C3 5A FF FF FF FF FF FF);
//                        16 bytes on the chips with an option page (Vrel-07,
//                        Vrel-02, Zenk-01, Vrel-03..06): the page's last 16
//                        bytes, byte 14 holding the security bit (0x02);
//                        32 bytes on Vrel-01, its option block
//   entry=builtin|chip6|HEX16
//                        the boot-entry report the user firmware takes: the
//                        product's built-in one (default; Vrel-09: its
//                        variant for catalogue chip 6), chip6, or 16 hex
//                        digits
//   busy=N               polled command set (Vrel-09): the answer of every
//                        command is busy for the first N reads after its
//                        fetch (default 0)
//   erasems=N            how long a chip erase takes (the chip's own by
//                        default, always shorter than the host's wait)
//   fill=old|0xNN        flash at power-on: older firmware (default) or one
//                        byte; the boot loader's own first bytes are there
//                        either way
//   fault=LIST           fault knobs, see sim/vrel_faults.h
//
// State (--state-dir): the whole flash in "flash.bin" and the code option
// as a read returns it in "option.bin" (on option page chips it is part of
// the flash too). Both are loaded at start when they are there, taking the
// place of fill= and codeoption=, and saved at exit, with a readable summary
// in "state.txt" (chip, mode, version, code option, checksum of the program
// area).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "device_model.h"
#include "vrel_bootloader.h"

namespace kvn::sim {

class VrelProductModel : public DeviceModel {
 public:
  // chipName: the catalogue name the product was asked for (several share
  // a chip row); the row's first name when empty.
  explicit VrelProductModel(VrelConfig config, std::string_view chipName = {});

  int OnSetFeature(uint8_t reportId, const uint8_t *data, std::size_t length) override;
  int OnGetFeature(uint8_t reportId, uint8_t *answer, std::size_t length, std::size_t &sent) override;
  void Attach(ModelHost &host) override { host_ = &host; }
  bool LoadState(const std::filesystem::path &dir, std::string &error) override;
  bool SaveState(const std::filesystem::path &dir, std::string &error) override;

  // The microcontroller, for tests (its snapshots are thread-safe).
  const VrelBootloader &Chip() const { return *loader_; }

 private:
  std::unique_ptr<VrelBootloader> loader_;
  VrelConfig config_;
  std::string chipName_;
  ModelHost *host_ = nullptr;
};

// Reads the options above into config; false with a reason in error.
bool ParseVrelProductOptions(const ModelOptions &options, VrelConfig &config, std::string &error);

std::unique_ptr<DeviceModel> MakeVrelProductModel(const ModelOptions &options, std::string &error);

}  // namespace kvn::sim
