/*
 * Computes the Tolv verify checksum of the image and reads the device's checksum from a report.
 */
#include "procedures/tolv/checksum.h"

namespace kvn::procedures {

uint16_t TolvWordSum(const uint8_t *image, std::size_t bytes) {
  uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < bytes; i += 2) sum += image[i] | (image[i + 1] << 8);
  // Only the low 16 bits count, so the sum wrapping at 32 bits cannot change the result.
  return static_cast<uint16_t>(sum);
}

uint16_t ReportedChecksum(const uint8_t *report) {
  return static_cast<uint16_t>(report[8] | (report[9] << 8));
}

}  // namespace kvn::procedures
