// The option page that the library writes to Vrel-07 (word addresses
// 0x0F00-0x0FFF, 512 bytes): a built-in body in its first 496 bytes, and in
// its last 16 the code option of the last job, filled at run time. It lives
// as long as the library, so those 16 bytes keep the last job's values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kvn::procedures::vrel {

inline constexpr std::size_t kOptionPageBytes = 512;
inline constexpr std::size_t kOptionPageBodyBytes = 496;

using OptionPage = std::array<uint8_t, kOptionPageBytes>;

// The built-in body, bytes 0-495.
const std::array<uint8_t, kOptionPageBodyBytes> &BuiltInOptionPageBody();

// The library's one option page: the built-in body, then 16 bytes that are
// erased (0xFF) until a job fills them. Written by the job's worker only.
OptionPage &VrelOptionPage();

}  // namespace kvn::procedures::vrel
