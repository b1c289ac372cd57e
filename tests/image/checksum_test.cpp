// The checksums: byte sum and little-endian word sum, both modulo 65536.
#include <gtest/gtest.h>

#include <vector>

#include "image/image_checksum.h"

namespace kvn::test {
namespace {

using image::ByteSum;
using image::WordSum;

TEST(Checksums, ByteAndWordSums) {
  const struct {
    std::vector<uint8_t> bytes;
    uint16_t byteSum;
    uint16_t wordSum;
  } cases[] = {
      {{}, 0, 0},
      {{0x34, 0x12}, 0x46, 0x1234},
      {{0xFF, 0xFF, 0x02}, 0x200, 0x0001},  // an odd last byte is a word's low byte
      {{0x01, 0x00, 0x00, 0x80, 0x00, 0x80}, 0x101, 0x0001},  // words wrap at 65536
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ByteSum(c.bytes), c.byteSum) << c.bytes.size();
    EXPECT_EQ(WordSum(c.bytes), c.wordSum) << c.bytes.size();
  }
  const std::vector<uint8_t> flash(0x40000, 0xFF);
  EXPECT_EQ(ByteSum(flash), static_cast<uint16_t>(0x40000u * 0xFFu));
  EXPECT_EQ(WordSum(flash), static_cast<uint16_t>(0x20000u * 0xFFFFu));
}

}  // namespace
}  // namespace kvn::test
