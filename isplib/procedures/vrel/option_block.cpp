// Group 11's code option block, right after the password: the image's last
// 32 bytes are written as the chip's code option and read back.
#include <algorithm>
#include <array>
#include <span>

#include "image/image_buffer.h"
#include "procedures/common/procedure_result.h"
#include "procedures/vrel/phases.h"
#include "protocol/delays.h"

namespace kvn::procedures::vrel {
namespace {

constexpr std::size_t kBlockBytes = 32;
constexpr std::size_t kImageBlock = 0x3FE0;  // image offsets 0x3FE0-0x3FFF
constexpr std::size_t kLastByte = kBlockBytes - 1;
// A newly set bit 0 of the block's last byte takes this long to read back set.
constexpr uint32_t kBit0SettleMs = 3300;

static_assert(kImageBlock + kBlockBytes <= kImageBytes);

bool ReadBlock(VrelRun &run, std::array<uint8_t, kBlockBytes> &block) {
  return run.Sends(&protocol::ISP_Command::GetCodeOption09Long, block) ||
         Fail(run.context, KVN_ISP_ERR_OPTION_READ);
}

}  // namespace

bool WriteCodeOptionBlock(VrelRun &run) {
  std::array<uint8_t, kBlockBytes> device{};
  if (!ReadBlock(run, device)) return false;
  const std::span<const uint8_t, kBlockBytes> image(run.job.imageData + kImageBlock, kBlockBytes);
  if (!run.Sends(&protocol::ISP_Command::SetEncryptionAlgorithm03Block, image))
    return Fail(run.context, KVN_ISP_ERR_OPTION_WRITE);
  if ((image[kLastByte] & 1u) != 0 && (device[kLastByte] & 1u) == 0) protocol::SpinDelay(kBit0SettleMs);
  std::array<uint8_t, kBlockBytes> readBack{};
  if (!ReadBlock(run, readBack)) return false;
  return std::equal(readBack.begin(), readBack.end(), image.begin()) || Fail(run.context, KVN_ISP_ERR_OPTION_VERIFY);
}

}  // namespace kvn::procedures::vrel
