/*
 * Decides whether a difference in the crystal setting between device and image needs the user's
 * confirmation, asking only when the bits differ or cannot be compared.
 */
#include "procedures/common/xtal_question.h"

#include "image/image_buffer.h"
#include "platform/user_messages.h"

namespace kvn::procedures {

bool ConfirmXtalOption(const protocol::IspContext &context,
                       std::span<const uint8_t, 8> deviceCodeOption,
                       const catalogue::ChipLayout &layout) {
  const auto mask = static_cast<uint8_t>(layout.xtalMask & 0xFFu);
  // Code option words are two bytes each; for example, word address 0x100 gives image byte 0x206.
  const uint64_t imageOffset = 2ull * layout.codeOptionWordAddress + 6u;
  const bool imageByteKnown = context.imageData != nullptr && imageOffset < kImageBytes;
  if (imageByteKnown && (deviceCodeOption[6] & mask) == (context.imageData[imageOffset] & mask)) {
    return true;
  }
  return platform::AskYesNo(kXtalMismatchText, kXtalMismatchCaption);
}

}  // namespace kvn::procedures
