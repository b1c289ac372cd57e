/*
 * Splits command-line words into options, flags and positionals against a table of OptionSpec, and
 * parses the numbers and times that options carry. ParseArgs walks the words once, looks long
 * names up with FindLong and short letters with FindShort, and hands every hit to Record, which
 * fills the ParsedArgs maps that Has, Value and Values later read. The number parsers all rest on
 * ParseDigits, so they accept only bare digits, with at most a "0x" prefix or a decimal point, and
 * never signs or spaces.
 */
#include "args.h"

#include <cmath>
#include <cstdlib>

namespace kvnisp {
namespace {

const OptionSpec *FindLong(std::span<const OptionSpec> specs, std::string_view name) {
  for (const OptionSpec &def : specs) {
    if (name == def.longName) return &def;
  }
  return nullptr;
}

const OptionSpec *FindShort(std::span<const OptionSpec> specs, char name) {
  for (const OptionSpec &def : specs) {
    if (def.shortName != 0 && def.shortName == name) return &def;
  }
  return nullptr;
}

// A value option keeps its last value in values and every value, in order, in allValues. A flag
// only counts, so "-v -v" leaves 2 for that flag.
void Record(ParsedArgs &args, const OptionSpec &def, std::string value) {
  if (def.takesValue) {
    args.allValues[def.longName].push_back(value);
    args.values[def.longName] = std::move(value);
  } else {
    ++args.flags[def.longName];
  }
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsDecDigit(char c) { return c >= '0' && c <= '9'; }

// The limit of 16 digits keeps the result inside uint64_t in both bases: 16 hex digits fill
// exactly 64 bits, and 16 decimal digits stay below 10^16. The "| 0x20" maps 'A'-'F' onto 'a'-'f'
// for the hex value.
std::optional<uint64_t> ParseDigits(std::string_view digits, int base) {
  if (digits.empty() || digits.size() > 16) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    if (base == 16 ? !IsHexDigit(c) : !IsDecDigit(c)) return std::nullopt;
    int digit = IsDecDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  return value;
}

// At least one character must follow "0x". A bare "0x" is therefore not treated as hex, and it
// then fails as decimal on the 'x'.
bool HasHexPrefix(std::string_view text) { return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'); }

}  // namespace

const std::string *ParsedArgs::Value(const std::string &name) const {
  auto it = values.find(name);
  return it == values.end() ? nullptr : &it->second;
}

std::vector<std::string> ParsedArgs::Values(const std::string &name) const {
  auto it = allValues.find(name);
  return it == allValues.end() ? std::vector<std::string>{} : it->second;
}

ParseOutcome ParseArgs(std::span<const OptionSpec> specs, std::span<const std::string> words) {
  ParsedArgs args;
  bool optionsEnded = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string &word = words[i];
    // A lone "-", an empty word and every word after "--" are positionals, never options.
    if (optionsEnded || word == "-" || word.empty() || word[0] != '-') {
      args.positionals.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    if (word.rfind("--", 0) == 0) {
      std::string_view body = std::string_view(word).substr(2);
      size_t equals = body.find('=');
      std::string_view name = body.substr(0, equals);
      const OptionSpec *def = FindLong(specs, name);
      // Only the part before '=' is looked up, so "--chip=X" and "--chip X" find the same spec.
      // "--chip=" records an empty value.
      if (def == nullptr) return {std::nullopt, "unknown option '--" + std::string(name) + "'"};
      if (!def->takesValue) {
        if (equals != std::string_view::npos) {
          return {std::nullopt, "option '--" + std::string(name) + "' takes no value"};
        }
        Record(args, *def, {});
        continue;
      }
      if (equals != std::string_view::npos) {
        Record(args, *def, std::string(body.substr(equals + 1)));
      } else if (i + 1 < words.size()) {
        Record(args, *def, words[++i]);
      } else {
        return {std::nullopt, "option '--" + std::string(name) + "' needs a value"};
      }
      continue;
    }
    // One or more short flags: "-q", "-qy".
    for (size_t k = 1; k < word.size(); ++k) {
      // Letters are read left to right as flags until one takes a value. That letter takes the
      // rest of the word ("-cX" gives "X") or else the next word, and it ends the cluster.
      const OptionSpec *def = FindShort(specs, word[k]);
      if (def == nullptr) return {std::nullopt, std::string("unknown option '-") + word[k] + "'"};
      if (def->takesValue) {
        if (k + 1 < word.size()) {
          Record(args, *def, word.substr(k + 1));
        } else if (i + 1 < words.size()) {
          Record(args, *def, words[++i]);
        } else {
          return {std::nullopt, std::string("option '-") + word[k] + "' needs a value"};
        }
        break;
      }
      Record(args, *def, {});
    }
  }
  return {std::move(args), {}};
}

bool MentionsJson(std::span<const std::string> words) {
  for (const std::string &word : words) {
    // The scan stops at "--" because later words are positionals, so a file named "--json" does
    // not switch the output.
    if (word == "--") return false;
    if (word == "--json") return true;
  }
  return false;
}

std::optional<uint32_t> ParseUnsigned(std::string_view text, uint32_t min, uint32_t max) {
  // "0x1F" parses as 31, while "1F" fails as decimal; "-1" and " 1" fail in ParseDigits. Only a
  // parsed value meets the [min, max] check.
  std::optional<uint64_t> value = HasHexPrefix(text) ? ParseDigits(text.substr(2), 16) : ParseDigits(text, 10);
  if (!value || *value < min || *value > max) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

std::optional<uint16_t> ParseUsbId(std::string_view text) {
  // The digits are always read as hex, prefix or not, so "10" gives 0x10 = 16. Zero is refused, as
  // is anything above 0xFFFF.
  std::optional<uint64_t> value = ParseDigits(HasHexPrefix(text) ? text.substr(2) : text, 16);
  if (!value || *value == 0 || *value > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(*value);
}

std::optional<double> ParseSeconds(std::string_view text, double max) {
  size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  // These checks accept "2", "2.5" and ".5" and refuse "", ".", "2." and anything signed. Only
  // validated text reaches strtod, whose result is then held against max.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (dot != std::string_view::npos && fraction.empty()) return std::nullopt;
  if (!whole.empty() && !ParseDigits(whole, 10)) return std::nullopt;
  if (!fraction.empty() && !ParseDigits(fraction, 10)) return std::nullopt;
  double value = std::strtod(std::string(text).c_str(), nullptr);
  if (!std::isfinite(value) || value < 0 || value > max) return std::nullopt;
  return value;
}

}  // namespace kvnisp
