/*
 * Builds and runs model "product" for the Tolv chips. MakeProductModel hands a chip= naming an
 * 8-bit chip to the Vrel model; otherwise it refuses the Vrel-only keys and lets
 * ParseProductOptions fill a TolvConfig through a chain of readers that stops at the first
 * failure. ProductModel owns a TolvBootloader built from that config and passes feature reports to
 * it through the shared ProductSetFeature and ProductGetFeature templates. It keeps the config so
 * that LoadState can rebuild the boot loader around flash read from the state folder, and
 * SaveState writes that flash back with a readable summary.
 */
#include "product_model.h"

#include <fstream>

#include "hex_text.h"
#include "product_options.h"
#include "vrel_product_model.h"

namespace kvn::sim {
namespace {

// Both names are joined to the interface's state folder; only the flash file is ever read back,
// the summary is written for people.
constexpr const char *kFlashFile = "flash.bin";
constexpr const char *kStateFile = "state.txt";
// Keys of model "product" that only the 8-bit chips take.
constexpr std::string_view kVrelOnlyKeys = "variant password busy";

// An absent key succeeds and leaves word as it was; a present one must pass ParseNumber with
// 0xFFFF as its bound, so security=0x55AA gives 0x55AA while a value such as 0x10000 or a
// non-number fails.
bool ParseWord(const ModelOptions &options, const char *key, uint16_t &word, std::string &error) {
  const auto it = options.find(key);
  if (it == options.end()) return true;
  uint64_t value = 0;
  if (!ParseNumber(it->second, 0xFFFF, value)) {
    error = std::string(key) + "= needs a 16-bit number, not '" + it->second + "'";
    return false;
  }
  word = static_cast<uint16_t>(value);
  return true;
}

// Runs first in ParseProductOptions so that the later fill= step sizes the flash for the chip
// chosen here; an absent key keeps the config's chip.
bool ParseChip(const ModelOptions &options, TolvConfig &config, std::string &error) {
  if (const auto it = options.find("chip"); it != options.end()) {
    config.chip = FindTolvChip(it->second);
    if (config.chip == nullptr) {
      error = "chip= names no chip of the catalogue: '" + it->second + "'";
      return false;
    }
  }
  return true;
}

// The four code-option bytes are read as two little-endian words so that an absent key keeps its
// bytes; e.g. {0x34, 0x12, 0xAA, 0x55} gives word 0x1234 and security 0x55AA. The bytes are
// written back only after both keys parse, so a bad security= leaves codeOption untouched.
bool ParseCodeOption(const ModelOptions &options, TolvConfig &config, std::string &error) {
  uint16_t word = static_cast<uint16_t>(config.codeOption[0] | config.codeOption[1] << 8);
  uint16_t security = static_cast<uint16_t>(config.codeOption[2] | config.codeOption[3] << 8);
  if (!ParseWord(options, "codeoption", word, error) || !ParseWord(options, "security", security, error))
    return false;
  config.codeOption = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                       static_cast<uint8_t>(security), static_cast<uint8_t>(security >> 8)};
  return true;
}

bool ParseFlashAndFaults(const ModelOptions &options, TolvConfig &config, std::string &error) {
  std::optional<uint8_t> fill;
  if (!ReadEraseMsOption(options, config.eraseMs, error) || !ReadFillOption(options, fill, error)) return false;
  // With fill= the flash becomes flashBytes copies of that byte; without it initialFlash keeps
  // whatever the config already held.
  if (fill) config.initialFlash.assign(config.chip->flashBytes, *fill);
  if (const auto it = options.find("fault"); it != options.end())
    return ParseTolvFaults(it->second, config.faults, error);
  return true;
}

}  // namespace

// loader_ is declared before config_, so it is built from the parameter before config_ moves out
// of it; swapping the declarations would build the boot loader from an emptied config.
ProductModel::ProductModel(TolvConfig config)
    : loader_(std::make_unique<TolvBootloader>(config)), config_(std::move(config)) {}

int ProductModel::OnSetFeature(uint8_t reportId, const uint8_t *data, std::size_t length) {
  // host_ stays null until Attach, and until then a chip that is gone unplugs nothing.
  return ProductSetFeature(*loader_, host_, reportId, data, length);
}

int ProductModel::OnGetFeature(uint8_t reportId, uint8_t *answer, std::size_t length, std::size_t &sent) {
  return ProductGetFeature(*loader_, reportId, answer, length, sent);
}

// A missing flash file leaves the boot loader as constructed. Otherwise at most flashBytes bytes
// are read, and a fresh boot loader replaces the old one, built from the kept config with that
// flash, so anything the old one held is dropped. config_ itself is not changed.
bool ProductModel::LoadState(const std::filesystem::path &dir, std::string &error) {
  std::optional<std::vector<uint8_t>> flash;
  if (!ReadStateFile(dir / kFlashFile, config_.chip->flashBytes, flash, error)) return false;
  if (!flash) return true;
  TolvConfig config = config_;
  config.initialFlash = std::move(*flash);
  loader_ = std::make_unique<TolvBootloader>(std::move(config));
  return true;
}

// Both files are truncated, and their stream states are checked only at the end, so a failure of
// either one gives the same error. Each word is printed high byte first, e.g. option bytes 0xAA,
// 0x55 give "0x55AA"; the checksum's low byte is flashSum & 0xFF.
bool ProductModel::SaveState(const std::filesystem::path &dir, std::string &error) {
  const std::vector<uint8_t> flash = loader_->Flash();
  const uint16_t flashSum = TolvBootloader::WordSum(flash);
  std::ofstream out(dir / kFlashFile, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(flash.data()), static_cast<std::streamsize>(flash.size()));
  const std::array<uint8_t, 4> option = loader_->CodeOption();
  std::ofstream summary(dir / kStateFile, std::ios::trunc);
  summary << "chip " << config_.chip->name << "\n"
          << "mode " << (loader_->InBootLoader() ? "boot" : "user") << "\n"
          << "codeoption " << WordText(option[0], option[1]) << "\n"
          << "security " << WordText(option[2], option[3]) << "\n"
          << "checksum " << WordText(static_cast<uint8_t>(flashSum), static_cast<uint8_t>(flashSum >> 8))
          << "\n";
  if (!out || !summary) {
    error = "cannot write the product's state into " + dir.string();
    return false;
  }
  return true;
}

bool ParseProductOptions(const ModelOptions &options, TolvConfig &config, std::string &error) {
  // Order matters: ParseChip must precede ParseFlashAndFaults, which reads the chip's flashBytes.
  // Readers after the first failure never run.
  return ParseChip(options, config, error) && ReadModeOption(options, config.startInBootLoader, error) &&
         ReadVersionOption(options, config.version, error) && ParseCodeOption(options, config, error) &&
         ReadEntryOption(options, false, config.entryFrame, error) && ParseFlashAndFaults(options, config, error);
}

std::unique_ptr<DeviceModel> MakeProductModel(const ModelOptions &options, std::string &error) {
  // Only a name found among the 8-bit chips leaves this model; an unknown name falls through and
  // fails in ParseChip.
  if (const auto it = options.find("chip"); it != options.end() && FindVrelChip(it->second) != nullptr)
    return MakeVrelProductModel(options, error);
  if (!RefuseKeys(options, kVrelOnlyKeys, "a Tolv chip", error)) return nullptr;
  TolvConfig config;
  if (!ParseProductOptions(options, config, error)) return nullptr;
  return std::make_unique<ProductModel>(std::move(config));
}

DescriptorKind ProductReportKind(const ModelOptions &options) {
  const auto it = options.find("chip");
  const VrelChip *chip = it != options.end() ? FindVrelChip(it->second) : nullptr;
  // Vendor8 only for an 8-bit chip whose reports are 8 bytes; an absent chip=, a Tolv chip or an
  // unknown name all give Vendor64.
  return chip != nullptr && chip->reportBytes == 8 ? DescriptorKind::Vendor8 : DescriptorKind::Vendor64;
}

}  // namespace kvn::sim
