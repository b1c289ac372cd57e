// Case-insensitive comparison as the library needs it for chip names, file
// endings, setting names and HEX lines: only the letters A-Z and a-z are
// folded, every other byte (UTF-8 included) must be equal.
#pragma once

#include <cstddef>
#include <string_view>

namespace kvn::platform {

constexpr char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

constexpr bool EndsWithIgnoringAsciiCase(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() &&
         EqualIgnoringAsciiCase(text.substr(text.size() - ending.size()), ending);
}

}  // namespace kvn::platform
