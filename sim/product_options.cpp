/*
 * Readers for the option keys that both product chips share, plus reading of state files and
 * formatting of words. Every reader looks its key up through Value, which gives null for an absent
 * key, so the reader can return true without touching its output; a present but unusable value
 * fails with a message that quotes it.
 */
#include "product_options.h"

#include <fstream>

#include "hex_text.h"
#include "kvn_product.h"

namespace kvn::sim {
namespace {

// The pointer aims into options and stays valid only while that map is left unchanged.
const std::string *Value(const ModelOptions &options, std::string_view key) {
  const auto it = options.find(key);
  return it == options.end() ? nullptr : &it->second;
}

}  // namespace

// Drops every ':' '.' '-' wherever it stands, not only between bytes: "20:05:00:00" and
// "2005-0000" both become "20050000".
std::string WithoutSeparators(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ':' && c != '.' && c != '-') out.push_back(c);
  }
  return out;
}

bool ReadModeOption(const ModelOptions &options, bool &startInBootLoader, std::string &error) {
  const std::string *mode = Value(options, "mode");
  if (mode == nullptr) return true;
  // The match is exact and case-sensitive; "Boot" is refused.
  if (*mode != "user" && *mode != "boot") {
    error = "mode= is user or boot, not '" + *mode + "'";
    return false;
  }
  startInBootLoader = *mode == "boot";
  return true;
}

bool ReadVersionOption(const ModelOptions &options, std::optional<std::array<uint8_t, 4>> &version,
                       std::string &error) {
  const std::string *text = Value(options, "version");
  if (text == nullptr) return true;
  std::vector<uint8_t> bytes;
  // The separators are stripped before parsing, and the result must be exactly four bytes, so
  // "20:05:00" fails.
  if (!ParseHexBytes(WithoutSeparators(*text), bytes) || bytes.size() != 4) {
    error = "version= needs 4 bytes in hex, e.g. 20:05:00:00, not '" + *text + "'";
    return false;
  }
  version = std::array<uint8_t, 4>{bytes[0], bytes[1], bytes[2], bytes[3]};
  return true;
}

bool ReadEntryOption(const ModelOptions &options, bool chip6ByDefault, std::array<uint8_t, 8> &entry,
                     std::string &error) {
  // entry is reset before the key is read, so a value left from an earlier call never survives.
  entry = KVN_BOOT_ENTRY_FRAME_INIT;
  const std::string *text = Value(options, "entry");
  // An absent key with chip6ByDefault, or an explicit "chip6", changes only the last byte of the
  // built-in frame.
  if (text == nullptr ? chip6ByDefault : *text == "chip6") {
    entry[7] = KVN_BOOT_ENTRY_CHIP6_LAST_BYTE;
    return true;
  }
  // An explicit "builtin" gives the plain frame even when chip6ByDefault is set.
  if (text == nullptr || *text == "builtin") return true;
  std::vector<uint8_t> bytes;
  // No separators are stripped here: the hex must give exactly 8 bytes.
  if (!ParseHexBytes(*text, bytes) || bytes.size() != entry.size()) {
    error = "entry= is builtin, chip6 or 16 hex digits, not '" + *text + "'";
    return false;
  }
  std::copy(bytes.begin(), bytes.end(), entry.begin());
  return true;
}

bool ReadEraseMsOption(const ModelOptions &options, std::optional<uint32_t> &eraseMs, std::string &error) {
  const std::string *text = Value(options, "erasems");
  if (text == nullptr) return true;
  uint64_t ms = 0;
  // The bound is 600000 ms, ten minutes.
  if (!ParseNumber(*text, 600000, ms)) {
    error = "erasems= needs milliseconds, not '" + *text + "'";
    return false;
  }
  eraseMs = static_cast<uint32_t>(ms);
  return true;
}

bool ReadFillOption(const ModelOptions &options, std::optional<uint8_t> &fill, std::string &error) {
  const std::string *text = Value(options, "fill");
  // Both "old" and an absent key leave fill unset.
  if (text == nullptr || *text == "old") return true;
  uint64_t value = 0;
  if (!ParseNumber(*text, 0xFF, value)) {
    error = "fill= is old or one byte, not '" + *text + "'";
    return false;
  }
  fill = static_cast<uint8_t>(value);
  return true;
}

// Walks the space-separated list in order, e.g. "variant password busy" checks variant, then
// password, then busy, and stops at the first key present; the loop ends after the last key, which
// has no space after it.
bool RefuseKeys(const ModelOptions &options, std::string_view keys, std::string_view chip, std::string &error) {
  while (!keys.empty()) {
    const std::size_t space = keys.find(' ');
    const std::string_view key = keys.substr(0, space);
    if (options.find(key) != options.end()) {
      error = std::string(key) + "= does not apply to " + std::string(chip);
      return false;
    }
    if (space == std::string_view::npos) break;
    keys.remove_prefix(space + 1);
  }
  return true;
}

bool ReadStateFile(const std::filesystem::path &file, std::size_t maxBytes,
                   std::optional<std::vector<uint8_t>> &bytes, std::string &error) {
  std::error_code ec;
  // The error code is ignored: a file whose existence cannot be checked counts as absent, and
  // bytes stays unset.
  if (!std::filesystem::exists(file, ec)) return true;
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> read;
  read.reserve(maxBytes);
  char byte = 0;
  while (read.size() < maxBytes && in.get(byte)) read.push_back(static_cast<uint8_t>(byte));
  // Reaching the end early sets only failbit and eofbit, not badbit, so a short file is still
  // accepted.
  if (!in.is_open() || in.bad()) {
    error = "cannot read " + file.string();
    return false;
  }
  bytes = std::move(read);
  return true;
}

std::string WordText(uint8_t low, uint8_t high) {
  // The high byte goes first so the hex reads as the word: low 0xAA, high 0x55 gives "0x55AA".
  const uint8_t bytes[2] = {high, low};
  return "0x" + HexText(bytes, 2);
}

}  // namespace kvn::sim
