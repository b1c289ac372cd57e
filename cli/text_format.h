// Small number formats shared by kvnisp's texts.
#pragma once

#include <cstdint>
#include <string>

namespace kvnisp {

std::string Hex4(uint16_t value);   // "1F57"
std::string Seconds(double seconds);  // "3.4 s"

}  // namespace kvnisp
