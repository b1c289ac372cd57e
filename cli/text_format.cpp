/*
 * Formats numbers for kvnisp's texts: four uppercase hex digits, and seconds with one decimal.
 */
#include "text_format.h"

#include <cstdio>

namespace kvnisp {

std::string Hex4(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

}  // namespace kvnisp
