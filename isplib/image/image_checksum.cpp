/*
 * Computes 16-bit byte sums and word sums, and picks by series which of them a HEX or binary
 * load's checksum uses.
 */
#include "image/image_checksum.h"

#include <algorithm>

#include "chip_catalogue.h"

namespace kvn::image {

uint16_t ByteSum(std::span<const uint8_t> bytes) {
  uint32_t sum = 0;
  for (uint8_t b : bytes) sum += b;  // cannot overflow below 16 MiB; images are 256 KiB at most
  return static_cast<uint16_t>(sum);
}

uint16_t WordSum(std::span<const uint8_t> bytes) {
  uint32_t sum = 0;
  const std::size_t pairs = bytes.size() / 2;
  // Example: the bytes 0x34 then 0x12 add 0x1234, and a lone trailing 0x56 adds 0x56.
  for (std::size_t j = 0; j < pairs; ++j) sum += bytes[2 * j] + 256u * bytes[2 * j + 1];
  if (bytes.size() % 2 != 0) sum += bytes.back();
  return static_cast<uint16_t>(sum);
}

std::optional<uint32_t> LoadChecksum(const ImageBuffer &image, int32_t record) {
  // Capped at kImageBytes, so a layout larger than the buffer never reads past it.
  const std::size_t count = std::min<std::size_t>(catalogue::CatalogueLayout(record).flashBytes, kImageBytes);
  const std::span<const uint8_t> loaded(image.bytes.data(), count);
  switch (catalogue::CatalogueRecord(record).seriesCode) {
    case catalogue::kSeriesTolv:
      return WordSum(loaded);
    case catalogue::kSeriesVrelHex:
      return ByteSum(loaded);
    default:
      return std::nullopt;
  }
}

}  // namespace kvn::image
