// The crystal-setting question: before a chip with crystal bits in its code
// option is erased, the user confirms a crystal setting of the device that
// differs from the image's. The one question a job asks; it goes through the
// user-message layer and blocks the job's worker until it is answered.
#pragma once

#include <cstdint>
#include <span>

#include "chip_catalogue.h"
#include "protocol/isp_context.h"

namespace kvn::procedures {

inline constexpr const char *kXtalMismatchText =
    "X'tal setting in code option does not match!! Do you want to continue?";
inline constexpr const char *kXtalMismatchCaption = "Error";

// Compares the crystal bits (xtalMask, low byte) of the device's code option
// byte 6 with image byte 2 * codeOptionWordAddress + 6 of layout. Equal:
// true, nothing is asked. Different (or that byte lies outside the image):
// asks the user and returns true only for Yes; without a handler the answer
// is No.
bool ConfirmXtalOption(const protocol::IspContext &context,
                       std::span<const uint8_t, 8> deviceCodeOption,
                       const catalogue::ChipLayout &layout);

}  // namespace kvn::procedures
