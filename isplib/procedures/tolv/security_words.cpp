/*
 * Maps a requested security level to the Tolv security word and reads or stores that word in code
 * option bytes 2-3, low byte first.
 */
#include "procedures/tolv/security_words.h"

#include <algorithm>

namespace kvn::procedures {
namespace {

// Rows: securityLevel 0-3; columns in the order of SecurityColumn.
constexpr std::array<std::array<uint16_t, 3>, 4> kSecurityWords = {{
    {0xFFFF, 0x0000, 0xFFFF},
    {kSecurityLevel1, kSecurityLevel1, kSecurityLevel1},
    {kSecurityLevel2, kSecurityLevel2, kSecurityLevel2},
    {0xC3C3, kSecurityCs3, kSecurityCs3},
}};

}  // namespace

uint16_t SecurityWord(SecurityColumn column, uint32_t securityLevel) {
  // Clamps the level, so securityLevel 7 reads row 3.
  const uint32_t row = std::min<uint32_t>(securityLevel, kSecurityWords.size() - 1);
  return kSecurityWords[row][static_cast<std::size_t>(column)];
}

uint16_t SecurityWordOf(const std::array<uint8_t, 4> &codeOption) {
  return static_cast<uint16_t>(codeOption[2] | (codeOption[3] << 8));
}

void PutSecurityWord(std::array<uint8_t, 4> &codeOption, uint16_t word) {
  // The word 0x55AA stores 0xAA in byte 2 and 0x55 in byte 3.
  codeOption[2] = static_cast<uint8_t>(word);
  codeOption[3] = static_cast<uint8_t>(word >> 8);
}

}  // namespace kvn::procedures
