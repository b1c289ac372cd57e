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
//   codeoption=HEX16     the code option at power-on, 8 bytes in hex
//                        (separators allowed); byte 6 holds the crystal and
//                        the security bits. The chip's own by default:
//                        C3 5A FF FF FF FF FF FF
//   entry=builtin|chip6|HEX16
//                        the boot-entry report the user firmware takes: the
//                        product's built-in one, its variant for catalogue
//                        chip 6, or 16 hex digits
//   erasems=N            how long a chip erase takes (the chip's own by
//                        default, always shorter than the host's wait)
//   fill=old|0xNN        flash at power-on: older firmware (default) or one
//                        byte; the boot loader's own first bytes are there
//                        either way
//   fault=LIST           fault knobs, see sim/vrel_faults.h
//
// State (--state-dir): the whole flash in "flash.bin" and the code option in
// "option.bin" (both loaded at start when they are there, and then taking
// the place of fill= and codeoption=, saved at exit), and a readable
// summary in "state.txt" (chip, mode, version, code option, checksum of the
// program area).
#pragma once

#include <memory>
#include <string>

#include "device_model.h"
#include "vrel_bootloader.h"

namespace kvn::sim {

class VrelProductModel : public DeviceModel {
 public:
  explicit VrelProductModel(VrelConfig config);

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
  ModelHost *host_ = nullptr;
};

// Reads the options above into config; false with a reason in error.
bool ParseVrelProductOptions(const ModelOptions &options, VrelConfig &config, std::string &error);

std::unique_ptr<DeviceModel> MakeVrelProductModel(const ModelOptions &options, std::string &error);

}  // namespace kvn::sim
