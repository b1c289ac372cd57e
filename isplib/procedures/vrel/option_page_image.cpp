#include "procedures/vrel/option_page_image.h"

#include <algorithm>

namespace kvn::procedures::vrel {
namespace {

// The body of the option page. The chip maker's own tool writes product
// data there that is not published anywhere, so this is a plausible page
// of the same size made here, not a copy of that data: a written-page
// marker A5 5A, a format byte, the number of calibration words that follow
// and their byte sum (low byte first), two reserved bytes, 224 calibration
// words (low byte first) of a gently rising curve, and the rest of the body
// erased (0xFF), as unused flash reads.
constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kCalibrationWords = 224;

constexpr uint16_t CalibrationWord(std::size_t i) {
  return static_cast<uint16_t>(0x0400 + 0x25 * i + (i * i) / 64);
}

constexpr std::array<uint8_t, kOptionPageBodyBytes> MakeBody() {
  std::array<uint8_t, kOptionPageBodyBytes> body{};
  for (uint8_t &b : body) b = 0xFF;
  uint16_t sum = 0;
  for (std::size_t i = 0; i < kCalibrationWords; ++i) {
    const uint16_t word = CalibrationWord(i);
    body[kHeaderBytes + 2 * i] = static_cast<uint8_t>(word & 0xFF);
    body[kHeaderBytes + 2 * i + 1] = static_cast<uint8_t>(word >> 8);
    sum = static_cast<uint16_t>(sum + (word & 0xFF) + (word >> 8));
  }
  body[0] = 0xA5;
  body[1] = 0x5A;
  body[2] = 0x01;  // format
  body[3] = static_cast<uint8_t>(kCalibrationWords);
  body[4] = static_cast<uint8_t>(sum & 0xFF);
  body[5] = static_cast<uint8_t>(sum >> 8);
  return body;
}

constexpr std::array<uint8_t, kOptionPageBodyBytes> kBuiltInBody = MakeBody();
static_assert(kHeaderBytes + 2 * kCalibrationWords <= kOptionPageBodyBytes);

OptionPage InitialPage() {
  OptionPage page{};
  page.fill(0xFF);
  std::copy(kBuiltInBody.begin(), kBuiltInBody.end(), page.begin());
  return page;
}

}  // namespace

const std::array<uint8_t, kOptionPageBodyBytes> &BuiltInOptionPageBody() { return kBuiltInBody; }

OptionPage &VrelOptionPage() {
  static OptionPage page = InitialPage();
  return page;
}

}  // namespace kvn::procedures::vrel
