/*
 * Fills the flash with the low byte of each step of a fixed-seed 13/17/5 xorshift.
 */
#include "older_firmware.h"

namespace kvn::sim {

std::vector<uint8_t> OlderFirmware(uint32_t bytes) {
  std::vector<uint8_t> flash(bytes);
  uint32_t state = 0x9E3779B9u;
  for (uint8_t &b : flash) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = static_cast<uint8_t>(state);
  }
  return flash;
}

}  // namespace kvn::sim
