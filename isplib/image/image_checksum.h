// The checksums of images and flash contents: the one place where they are
// computed, for the loaders and for the procedures' verify steps alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "image/image_buffer.h"

namespace kvn::image {

// Sum of the bytes modulo 65536: the checksum of the 8-bit series.
uint16_t ByteSum(std::span<const uint8_t> bytes);

// Sum of the 16-bit little-endian words (byte 2j + 256 * byte 2j+1) modulo
// 65536: the checksum of the Tolv series. An odd last byte counts as a
// word's low byte of its own; nothing past the span is read.
uint16_t WordSum(std::span<const uint8_t> bytes);

// The checksum of a HEX or binary load for the record, over the first
// flashBytes bytes of its catalogue layout: word sum for the Tolv series,
// byte sum for 8-bit chips loaded from HEX; none for Vrel-file chips, whose
// checksum comes from their own loader.
std::optional<uint32_t> LoadChecksum(const ImageBuffer &image, int32_t record);

}  // namespace kvn::image
