/*
 * Finds one library setting in an INI-style text file kept in the running executable's folder.
 * SettingsFilePath builds the path from /proc/self/exe, ReadLibrarySettingsFrom loads the file up
 * to a size cap, and FindProfileValue scans it line by line for a key inside a named section.
 * Names match ignoring ASCII case, and the value returns as fixed-size zero-filled text.
 */
#include "settings.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/ascii_case.h"

namespace kvn {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view StripMatchingQuotes(std::string_view value) {
  // Quotes come off only when both ends carry the same quote character: 'x' gives x, while "x' and
  // a lone " are kept.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Splits text into lines at CR, LF or CR LF; calls visit(line) for each until
// it returns false.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && !IsLineEnd(text[end])) ++end;
    if (!visit(text.substr(start, end - start))) return;
    // CR LF counts as one break: a CR LF b gives the lines a and b, while a LF LF b also yields an
    // empty line between them; a trailing break adds no empty line.
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
}

// Name of a "[name]" line, or nothing for any other line.
bool SectionName(std::string_view line, std::string_view &name) {
  if (line.empty() || line.front() != '[') return false;
  line.remove_prefix(1);
  const std::size_t close = line.find(']');
  // A line without the closing bracket still counts as a section: "[ Main" names Main.
  name = TrimBlanks(close == std::string_view::npos ? line : line.substr(0, close));
  return true;
}

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Keeps at most 259 bytes, never ending inside a UTF-8 sequence.
SettingText ToSettingText(std::string_view value) {
  SettingText out{};
  std::size_t n = value.size();
  if (n > kSettingTextBytes - 1) {
    // value[n] is the first byte cut off; while it continues a UTF-8 sequence, n steps back so the
    // whole sequence, lead byte included, is dropped.
    n = kSettingTextBytes - 1;
    while (n > 0 && IsUtf8Continuation(value[n])) --n;
  }
  std::memcpy(out.data(), value.data(), n);
  return out;
}

}  // namespace

SettingText FindProfileValue(std::string_view text, std::string_view section, std::string_view key) {
  // A leading UTF-8 byte order mark is skipped so it does not stick to the first line.
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
  bool inside = false;
  std::string_view found;
  bool haveValue = false;
  ForEachLine(text, [&](std::string_view rawLine) {
    const std::string_view line = TrimBlanks(rawLine);
    std::string_view name;
    if (SectionName(line, name)) {
      // Only the first section with the wanted name is searched; the scan stops at the next
      // section header after it.
      if (inside) return false;  // the first section of that name ended
      inside = platform::EqualIgnoringAsciiCase(name, section);
      return true;
    }
    if (!inside || line.empty() || line.front() == ';') return true;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return true;
    if (!platform::EqualIgnoringAsciiCase(TrimBlanks(line.substr(0, equals)), key)) return true;
    found = StripMatchingQuotes(TrimBlanks(line.substr(equals + 1)));
    haveValue = true;
    // The first matching key wins; later duplicates are never read.
    return false;
  });
  return haveValue ? ToSettingText(found) : SettingText{};
}

SettingText ReadLibrarySettingsFrom(const char *path) {
  // A null or empty path gives the all-zero text, as an unopenable or oversized file does.
  if (path == nullptr || *path == '\0') return {};
  std::FILE *file = std::fopen(path, "rb");
  if (file == nullptr) return {};
  std::string content;
  char chunk[4096];
  bool tooLarge = false;
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
    if (got == 0) break;
    // A file past kMaxSettingsFileBytes is rejected whole rather than searched in part.
    if (content.size() + got > kMaxSettingsFileBytes) {
      tooLarge = true;
      break;
    }
    content.append(chunk, got);
  }
  std::fclose(file);
  if (tooLarge) return {};
  return FindProfileValue(content, kSettingsSection, kCheckDeviceCmdKey);
}

std::string SettingsFilePath() {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
  // readlink adds no terminator, so n is the length; a result filling the whole buffer may be
  // truncated and is refused.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof exe) return {};
  std::string folder(exe, static_cast<std::size_t>(n));
  const std::size_t slash = folder.rfind('/');
  if (slash == std::string::npos) return {};
  // Keeps the trailing slash: /opt/app/run becomes /opt/app/ before the file name is appended.
  folder.resize(slash + 1);
  return folder + kSettingsFileName;
}

SettingText ReadLibrarySettings() {
  const std::string path = SettingsFilePath();
  return ReadLibrarySettingsFrom(path.c_str());
}

}  // namespace kvn
