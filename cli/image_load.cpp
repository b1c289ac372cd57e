/*
 * Checks and loads a firmware file for the chosen chip. CheckImage inspects a HEX or binary file
 * in kvnisp itself and turns what it finds into a refusal, or into warnings under force; Vrel
 * chips skip this step. LoadImage first requires a readable regular file, then hands the library
 * either the path (HEX or binary) or the file's bytes (Vrel). It reads the library's checksum only
 * after a load the library accepted. Every entry point dereferences chip.facts, so a SelectedChip
 * without facts must not reach them.
 */
#include "image_load.h"

#include "error_words.h"
#include "hex_scan.h"
#include "kvn_isp.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kvnisp {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The library's rule: the last three characters, any letter case.
std::string LastThreeLower(const std::string &path) {
  if (path.size() < 3) return {};
  std::string tail = path.substr(path.size() - 3);
  for (char &c : tail) c = LowerAscii(c);
  return tail;
}

// stat catches missing paths and anything that is not a regular file, and the fopen then proves
// read permission. Each error message takes errno straight after the failing call.
bool ReadableRegularFile(const std::string &path, uint64_t &size, std::string &error) {
  struct stat info = {};
  if (stat(path.c_str(), &info) != 0) {
    error = "cannot read '" + path + "': " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = "'" + path + "' is not a regular file";
    return false;
  }
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot read '" + path + "': " + std::strerror(errno);
    return false;
  }
  std::fclose(file);
  size = static_cast<uint64_t>(info.st_size);
  return true;
}

ImageLoad LoadHexOrBinary(const std::string &path, uint64_t size) {
  ImageLoad load;
  std::string tail = LastThreeLower(path);
  if (tail != "hex" && tail != "bin") {
    load.error = "'" + path + "' must end in \"hex\" (Intel HEX) or \"bin\" (raw binary)";
    return load;
  }
  // An empty "hex" file is not refused here; it goes on to the library.
  if (tail == "bin" && size == 0) {
    load.error = "'" + path + "' is empty";
    return load;
  }
  if (tail == "bin" && size > kMaxBinaryImageBytes) {
    load.error = "'" + path + "' holds " + std::to_string(size) + " bytes, more than the 262144 bytes of the image";
    return load;
  }
  // The library signals a refusal by returning 0. Unlike the Vrel path, this one fetches no
  // library error code.
  if (KvnISP_LoadHexFileData(path.c_str()) == 0) {
    load.error = "the library refused the image '" + path + "'";
    return load;
  }
  load.ok = true;
  load.checksum = KvnISP_GetVrelCheckSum();
  return load;
}

ImageLoad LoadVrel(const std::string &path, uint64_t size) {
  ImageLoad load;
  if (size > kMaxVrelFileBytes) {
    load.error = "'" + path + "' holds " + std::to_string(size) + " bytes, far more than any Vrel image";
    return load;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    load.error = "cannot read '" + path + "': " + std::strerror(errno);
    return load;
  }
  // An empty vector skips fread entirely, so the call never gets the empty vector's data()
  // pointer.
  size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file);
  bool readFailed = std::ferror(file) != 0;
  std::fclose(file);
  if (readFailed || got != bytes.size()) {
    load.error = "cannot read all of '" + path + "'";
    return load;
  }
  // On a refusal, the library's last error code is kept in libraryCode and its meaning is added to
  // the message through DescribeErrorCode.
  if (KvnISP_LoadBuffer(bytes.data(), static_cast<uint32_t>(bytes.size())) == 0) {
    uint16_t code = KvnISP_GetLastErrorCode();
    load.libraryCode = code;
    load.error = "the library refused the Vrel image '" + path + "': code " + std::to_string(code) + ": " +
                 DescribeErrorCode(code).meaning;
    return load;
  }
  load.ok = true;
  load.checksum = KvnISP_GetVrelCheckSum();
  return load;
}

// Formats a value as upper-case hexadecimal with a 0x prefix; for example, 262144 gives "0x40000".
std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// The findings of a look at the file; each one a sentence.
std::vector<std::string> Findings(const SelectedChip &chip, const std::string &path, uint64_t size,
                                  std::string &unreadable) {
  std::vector<std::string> findings;
  // imageBytes is the chip's flash size, so a HEX address equal to it already lies outside the
  // flash, which is why the check below uses >=.
  const uint64_t flashBytes = chip.facts->imageBytes;
  const std::string flash = Hex(flashBytes) + " (" + std::to_string(flashBytes) + ") bytes of " + chip.name + "'s flash";
  if (LastThreeLower(path) == "bin") {
    if (size > flashBytes) findings.push_back("'" + path + "' holds " + std::to_string(size) + " bytes, more than the " + flash);
    return findings;
  }
  // Other file endings give no findings here; LoadHexOrBinary refuses them later by the same
  // three-letter rule.
  if (LastThreeLower(path) != "hex") return findings;
  if (size > kMaxHexFileBytes) {
    unreadable = "'" + path + "' holds " + std::to_string(size) + " bytes, far more than any Intel HEX image";
    return findings;
  }
  std::string text(static_cast<size_t>(size), '\0');
  std::FILE *file = std::fopen(path.c_str(), "rb");
  // A failed fopen leaves got at 0, which differs from any non-zero size, so the file is reported
  // unreadable. An empty file reads nothing and scans with no data and no end record, which gives
  // two findings.
  size_t got = file == nullptr || text.empty() ? 0 : std::fread(text.data(), 1, text.size(), file);
  if (file != nullptr) std::fclose(file);
  if (got != text.size()) {
    unreadable = "cannot read all of '" + path + "'";
    return findings;
  }
  HexScan scan = ScanHexText(text);
  if (scan.dataRecords == 0) {
    findings.push_back("'" + path + "' holds no data records: there is nothing to program");
  } else if (scan.highestAddress >= flashBytes) {
    findings.push_back("'" + path + "' holds data up to address " + Hex(scan.highestAddress) + ", beyond the " + flash);
  }
  if (!scan.endRecord) {
    findings.push_back("'" + path + "' has no end-of-file record (:00000001FF); it was probably cut short");
  }
  return findings;
}

}  // namespace

ImageCheck CheckImage(const SelectedChip &chip, const std::string &path, bool force) {
  ImageCheck check;
  uint64_t size = 0;
  if (chip.facts->imageKind == ImageKind::kVrelFile) return check;   // the library checks a Vrel file's size
  if (!ReadableRegularFile(path, size, check.refusal)) return check;
  // Findings writes an unreadable or oversized file straight into check.refusal. That refusal is
  // returned at once, and force does not lift it.
  std::vector<std::string> findings = Findings(chip, path, size, check.refusal);
  if (!check.refusal.empty()) return check;
  if (force) {
    check.warnings = std::move(findings);
  } else if (!findings.empty()) {
    // Findings are joined with ";\n"; for example, two findings give "A;\nB; nothing was
    // programmed (--force programs it anyway)".
    for (const std::string &finding : findings) check.refusal += (check.refusal.empty() ? "" : ";\n") + finding;
    check.refusal += "; nothing was programmed (--force programs it anyway)";
  }
  return check;
}

ImageLoad LoadImage(const SelectedChip &chip, const std::string &path) {
  uint64_t size = 0;
  ImageLoad load;
  if (!ReadableRegularFile(path, size, load.error)) return load;
  if (chip.facts->imageKind == ImageKind::kVrelFile) return LoadVrel(path, size);
  return LoadHexOrBinary(path, size);
}

}  // namespace kvnisp
