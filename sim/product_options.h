// The option keys that both emulated microcontrollers of model "product"
// take (the Tolv one in sim/product_model.h, the 8-bit one in
// sim/vrel_product_model.h), read the same way for both, and the state
// files they keep under --state-dir. Each reader leaves its value alone
// when the key is absent and returns false with a reason in error when the
// value is unusable.
#pragma once

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device_model.h"

namespace kvn::sim {

// text without the separators ':' '.' '-' that byte strings may carry.
std::string WithoutSeparators(std::string_view text);

// mode=user|boot: true when the product starts in its boot loader.
bool ReadModeOption(const ModelOptions &options, bool &startInBootLoader, std::string &error);

// version=20:05:00:00, four hex bytes, ':' '.' '-' allowed between them.
bool ReadVersionOption(const ModelOptions &options, std::optional<std::array<uint8_t, 4>> &version,
                       std::string &error);

// entry=builtin|chip6|HEX16: the boot-entry report the user firmware takes.
// entry is set to the product's built-in report (its chip-6 variant when
// chip6ByDefault) before the key is read.
bool ReadEntryOption(const ModelOptions &options, bool chip6ByDefault, std::array<uint8_t, 8> &entry,
                     std::string &error);

// erasems=N, milliseconds.
bool ReadEraseMsOption(const ModelOptions &options, std::optional<uint32_t> &eraseMs, std::string &error);

// fill=old|0xNN: one byte, or unset for older firmware.
bool ReadFillOption(const ModelOptions &options, std::optional<uint8_t> &fill, std::string &error);

// Refuses the first key of keys (separated by spaces) that options holds:
// a key of model "product" that the chosen chip does not take.
bool RefuseKeys(const ModelOptions &options, std::string_view keys, std::string_view chip, std::string &error);

// The first maxBytes bytes of a state file into bytes, which stays unset
// when the file is not there.
bool ReadStateFile(const std::filesystem::path &file, std::size_t maxBytes,
                   std::optional<std::vector<uint8_t>> &bytes, std::string &error);

// "0x55AA" for the low and high byte of a word.
std::string WordText(uint8_t low, uint8_t high);

// The product's report handling, the same on every chip: it has no
// numbered reports, and a chip that is gone unplugs the whole product.
template <typename Chip>
int ProductSetFeature(Chip &chip, ModelHost *host, uint8_t reportId, const uint8_t *data, std::size_t length) {
  if (reportId != 0) return EPIPE;
  const int result = chip.OnSetFeature(data, length);
  if (chip.Gone() && host != nullptr) host->Unplug();
  return result;
}

template <typename Chip>
int ProductGetFeature(Chip &chip, uint8_t reportId, uint8_t *answer, std::size_t length, std::size_t &sent) {
  if (reportId != 0) return EPIPE;
  sent = length;
  return chip.OnGetFeature(answer, length);
}

}  // namespace kvn::sim
