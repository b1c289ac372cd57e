/*
 * Builds the emulated product on an 8-bit chip and runs it. ParseVrelProductOptions turns model
 * options into a VrelConfig through helpers chained with &&, so the first failure stops the chain
 * and leaves its reason in error. MakeVrelProductModel builds the model from that config. The
 * model passes each feature report to its VrelBootloader. LoadState swaps in a loader built from a
 * copy of the kept config_ with the stored flash and code option in place, and SaveState writes
 * both files plus a readable summary.
 */
#include "vrel_product_model.h"

#include <fstream>

#include "hex_text.h"
#include "kvn_product.h"
#include "product_options.h"

namespace kvn::sim {
namespace {

constexpr const char *kFlashFile = "flash.bin";
constexpr const char *kOptionFile = "option.bin";
constexpr const char *kStateFile = "state.txt";
// Keys of model "product" that only the Tolv chips take.
constexpr std::string_view kTolvOnlyKeys = "security";

// Returns a pointer into options, or null when the key is absent; it is valid only while options
// lives.
const std::string *Value(const ModelOptions &options, std::string_view key) {
  const auto it = options.find(key);
  return it == options.end() ? nullptr : &it->second;
}

// A missing chip= gives an empty name in the message. Once the chip is known, keys that only Tolv
// chips take (security) are refused under this chip's name.
bool ParseChip(const ModelOptions &options, VrelConfig &config, std::string &error) {
  const std::string *name = Value(options, "chip");
  config.chip = name != nullptr ? FindVrelChip(*name) : nullptr;
  if (config.chip == nullptr) {
    error = "chip= names no 8-bit chip: '" + (name != nullptr ? *name : std::string()) + "'";
    return false;
  }
  return RefuseKeys(options, kTolvOnlyKeys, VrelChipName(*config.chip), error);
}

// variant= and version= exclude each other; variant= is a single byte, capped at 0xFF by
// ParseNumber's limit.
bool ParseVersion(const ModelOptions &options, VrelConfig &config, std::string &error) {
  const std::string *variant = Value(options, "variant");
  if (variant != nullptr && Value(options, "version") != nullptr) {
    error = "give variant= or version=, not both";
    return false;
  }
  if (variant == nullptr) return ReadVersionOption(options, config.version, error);
  uint64_t value = 0;
  if (!ParseNumber(*variant, 0xFF, value)) {
    error = "variant= needs a number 0-255, not '" + *variant + "'";
    return false;
  }
  config.variant = static_cast<uint8_t>(value);
  return true;
}

// Must run after ParseChip, because it dereferences config.chip. The code option is checked
// against the chip's exact byte count after separators are stripped, for example 8 bytes on most
// chips.
bool ParseSecrets(const ModelOptions &options, VrelConfig &config, std::string &error) {
  const std::string *password = Value(options, "password");
  const auto packed = PackIspPassword(password != nullptr ? *password : KVN_ISP_PASSWORD);
  if (!packed) {
    error = "password= needs 8 decimal digits, not '" + *password + "'";
    return false;
  }
  config.password = *packed;
  const std::string *option = Value(options, "codeoption");
  if (option == nullptr) return true;
  const std::size_t size = VrelOptionBytes(config.chip->option);
  std::vector<uint8_t> bytes;
  if (!ParseHexBytes(WithoutSeparators(*option), bytes) || bytes.size() != size) {
    error = "codeoption= needs " + std::to_string(size) + " bytes in hex for " +
            std::string(VrelChipName(*config.chip)) + ", not '" + *option + "'";
    return false;
  }
  config.codeOption = std::move(bytes);
  return true;
}

bool ParseBusy(const ModelOptions &options, VrelConfig &config, std::string &error) {
  const std::string *busy = Value(options, "busy");
  if (busy == nullptr) return true;
  uint64_t value = 0;
  // Checked before the number, so busy=abc on a chip without the polled command set reports the
  // command set, not the number.
  if (config.chip->commands != VrelCommandSet::Polled) {
    error = "busy= applies to chips with the polled command set only";
    return false;
  }
  // The 1000000 cap keeps the value inside uint32_t busyAnswers.
  if (!ParseNumber(*busy, 1000000, value)) {
    error = "busy= needs a number of reads, not '" + *busy + "'";
    return false;
  }
  config.busyAnswers = static_cast<uint32_t>(value);
  return true;
}

bool ParseFlashAndFaults(const ModelOptions &options, VrelConfig &config, std::string &error) {
  if (!ReadEraseMsOption(options, config.eraseMs, error) || !ReadFillOption(options, config.fill, error))
    return false;
  const std::string *faults = Value(options, "fault");
  // Faults are added to config.faults, so an absent fault= leaves the defaults.
  return faults == nullptr || ParseVrelFaults(*faults, config.faults, error);
}

// Truncates any old file; the result is the stream state, so a failed open or write gives false.
bool WriteFile(const std::filesystem::path &file, const std::vector<uint8_t> &bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

// loader_ is declared before config_, so it is built from the parameter before config_ moves it
// away. chipName_ comes after config_, so config_.chip is already set when it is read.
VrelProductModel::VrelProductModel(VrelConfig config, std::string_view chipName)
    : loader_(std::make_unique<VrelBootloader>(config)),
      config_(std::move(config)),
      chipName_(chipName.empty() ? VrelChipName(*config_.chip) : chipName) {}

// host_ stays null until Attach.
int VrelProductModel::OnSetFeature(uint8_t reportId, const uint8_t *data, std::size_t length) {
  return ProductSetFeature(*loader_, host_, reportId, data, length);
}

int VrelProductModel::OnGetFeature(uint8_t reportId, uint8_t *answer, std::size_t length, std::size_t &sent) {
  return ProductGetFeature(*loader_, reportId, answer, length, sent);
}

bool VrelProductModel::LoadState(const std::filesystem::path &dir, std::string &error) {
  std::optional<std::vector<uint8_t>> flash;
  std::optional<std::vector<uint8_t>> option;
  const std::size_t optionBytes = VrelOptionBytes(config_.chip->option);
  if (!ReadStateFile(dir / kFlashFile, config_.chip->flashBytes, flash, error) ||
      !ReadStateFile(dir / kOptionFile, optionBytes, option, error))
    return false;
  // With neither file present, the running loader is kept as is.
  if (!flash && !option) return true;
  VrelConfig config = config_;
  if (flash) config.initialFlash = std::move(*flash);
  // An option file of the wrong size is ignored and codeoption= stays in effect.
  if (option && option->size() == optionBytes) config.codeOption = std::move(*option);
  // Built from config_ as parsed, so any earlier loader's state is dropped.
  loader_ = std::make_unique<VrelBootloader>(std::move(config));
  return true;
}

bool VrelProductModel::SaveState(const std::filesystem::path &dir, std::string &error) {
  const std::vector<uint8_t> option = loader_->CodeOption();
  const uint16_t sum = loader_->ProgramChecksum();
  const std::array<uint8_t, 4> &version = loader_->Version();
  const bool saved = WriteFile(dir / kFlashFile, loader_->Flash()) && WriteFile(dir / kOptionFile, option);
  // The summary is written even when a binary file failed; error is set only after all three have
  // been tried.
  std::ofstream summary(dir / kStateFile, std::ios::trunc);
  summary << "chip " << chipName_ << "\n"
          << "mode " << (loader_->InBootLoader() ? "boot" : "user") << "\n"
          << "version " << HexText(version.data(), version.size()) << "\n"
          << "codeoption " << HexText(option.data(), option.size()) << "\n"
          << "checksum " << WordText(static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8)) << "\n";
  if (!saved || !summary) {
    error = "cannot write the product's state into " + dir.string();
    return false;
  }
  return true;
}

bool ParseVrelProductOptions(const ModelOptions &options, VrelConfig &config, std::string &error) {
  // ParseChip must come first, since later steps dereference config.chip.
  return ParseChip(options, config, error) && ReadModeOption(options, config.startInBootLoader, error) &&
         ParseVersion(options, config, error) && ParseSecrets(options, config, error) &&
         ReadEntryOption(options, config.chip->chip6Entry, config.entryFrame, error) &&
         ParseBusy(options, config, error) && ParseFlashAndFaults(options, config, error);
}

std::unique_ptr<DeviceModel> MakeVrelProductModel(const ModelOptions &options, std::string &error) {
  VrelConfig config;
  if (!ParseVrelProductOptions(options, config, error)) return nullptr;
  std::string_view name;
  // at("chip") cannot throw here because parsing has already required chip=. name receives the
  // catalogue spelling that was asked for.
  FindVrelChip(options.at("chip"), &name);
  return std::make_unique<VrelProductModel>(std::move(config), name);
}

}  // namespace kvn::sim
