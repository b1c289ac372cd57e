// The option page rewrites after the verify: group 8's page at word 0x0F00
// and group 10's at word 0x3F00. Both read the device's code option (the
// page's last 16 bytes), leave a protected chip's page alone, merge the
// device's bits into the bytes they write and check the page's checksum;
// they differ in their codes, in what they erase and in where the page's
// bytes come from.
#include <algorithm>
#include <array>
#include <span>

#include "image/image_buffer.h"
#include "image/image_checksum.h"
#include "procedures/common/procedure_result.h"
#include "procedures/vrel/option_page_image.h"
#include "procedures/vrel/phases.h"
#include "protocol/command_frame.h"
#include "protocol/delays.h"

namespace kvn::procedures::vrel {
namespace {

using protocol::IspContext;
using DeviceOption = std::array<uint8_t, 16>;  // the page's last 16 bytes, as the device has them
using DeviceBits = std::array<uint8_t, 16>;    // per byte: the bits that come from the device

// The codes of one group's rewrite, step by step.
struct PageCodes {
  int32_t read;           // the four-part code option read failed
  int32_t erase;          // the page erase could not be sent
  int32_t blankCommand;   // the checksum after the erase failed
  int32_t notBlank;       // the page is not blank after its erase
  int32_t enable;         // Enable Program for the page failed
  int32_t verifyCommand;  // the checksum after the writing failed
  int32_t verifyDiffers;  // the page's checksum differs from what was written
};

constexpr PageCodes kGroup8Codes{
    KVN_ISP_ERR_CODE_OPTION, KVN_ISP_ERR_ERASE,          KVN_ISP_ERR_BLANK_CHECK,  KVN_ISP_ERR_BLANK_CHECK,
    KVN_ISP_ERR_ENABLE_PROGRAM, KVN_ISP_ERR_CHECKSUM_COMMAND, KVN_ISP_ERR_VERIFY};
constexpr PageCodes kGroup10Codes{
    KVN_ISP_ERR_OPTION_READ, KVN_ISP_ERR_OPTION_PAGE_ERASE, KVN_ISP_ERR_OPTION_PAGE_CHECKSUM,
    KVN_ISP_ERR_OPTION_PAGE_NOT_BLANK, KVN_ISP_ERR_OPTION_PAGE_PROGRAM, KVN_ISP_ERR_OPTION_PAGE_CHECKSUM,
    KVN_ISP_ERR_OPTION_VERIFY};

constexpr std::size_t kSecurityByte = 14;
constexpr uint16_t kPageWords = 256;
// The addressed checksum of a page of 256 erased words (0xFF bytes).
constexpr uint16_t kErasedPageSum = static_cast<uint16_t>(2 * kPageWords * 0xFF);
// After a page erase the host waits this many erase steps.
constexpr uint32_t kPageEraseSteps = 10;

// Group 8: the page, its code option words, and the image's code option.
constexpr uint16_t kGroup8PageWord = 0x0F00;
constexpr uint16_t kGroup8OptionWord = 0x0FFC;
constexpr std::size_t kGroup8ImageOption = 2 * kGroup8OptionWord;
constexpr std::size_t kTailOffset = kOptionPageBytes - 16;  // page bytes 496-511
constexpr std::size_t kOptionWordsOffset = 2 * (kGroup8OptionWord - kGroup8PageWord);  // 504
constexpr uint16_t kGroup8BodyReports = kOptionWordsOffset / protocol::kShortFrameBytes;  // 63

// Page bytes 496-503 are the device's; 504-511 the image's code option with
// the device's byte 506 and some of its bits in 507 and 510.
constexpr DeviceBits kVrel07Bits{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0x00, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x70, 0x00};
constexpr DeviceBits kVrel02Bits{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0x00, 0x00, 0xFF, 0x7B, 0x00, 0x00, 0xF0, 0x00};

// Group 10: the page is the image's last 512 bytes, whose last 16 take the
// device's bytes 0-10 and 12-13 and bits 0-1 of its byte 11.
constexpr uint16_t kGroup10PageWord = 0x3F00;
constexpr std::size_t kGroup10Page = 2 * kGroup10PageWord;
constexpr std::size_t kGroup10Tail = kGroup10Page + kOptionPageBytes - 16;
constexpr uint16_t kGroup10Reports = kOptionPageBytes / protocol::kLongFrameBytes;  // 8
constexpr DeviceBits kGroup10Bits{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xFF, 0x03, 0xFF, 0xFF, 0x00, 0x00};

static_assert(kGroup10Page + kOptionPageBytes <= kImageBytes);

bool ReadDeviceOption(VrelRun &run, DeviceOption &device, const PageCodes &codes) {
  return run.Sends(&protocol::ISP_Command::GetCodeOption09FourPart, device) || Fail(run.context, codes.read);
}

// A security bit of the device's code option cleared: the page stays as it is.
bool Protected(const DeviceOption &device, const catalogue::ChipLayout &layout) {
  return (device[kSecurityByte] & (layout.securityMask & 0xFFu)) == 0;
}

bool ErasePage(VrelRun &run, uint16_t pageWord, const PageCodes &codes) {
  if (!run.Sends(&protocol::ISP_Command::EnableErase04, pageWord, uint8_t{1})) return Fail(run.context, codes.erase);
  for (uint32_t step = 0; step < kPageEraseSteps; ++step) protocol::SpinDelay(run.job.eraseStepDelayMs);
  uint16_t sum = 0;
  if (!run.Sends(&protocol::ISP_Command::GetCheckSumAt06, pageWord, sum)) return Fail(run.context, codes.blankCommand);
  return sum == kErasedPageSum || Fail(run.context, codes.notBlank);
}

void MergeDeviceBits(uint8_t *bytes, const DeviceOption &device, const DeviceBits &fromDevice) {
  for (std::size_t i = 0; i < fromDevice.size(); ++i)
    bytes[i] = static_cast<uint8_t>((bytes[i] & ~fromDevice[i]) | (device[i] & fromDevice[i]));
}

bool EnableProgram(VrelRun &run, uint16_t startWord, uint16_t reports, const PageCodes &codes) {
  return run.Sends(&protocol::ISP_Command::EnableProgram05, startWord, reports) || Fail(run.context, codes.enable);
}

bool WriteReport(VrelRun &run, const uint8_t *bytes, std::size_t reportBytes) {
  if (reportBytes == protocol::kLongFrameBytes)
    return run.context.engine.WriteLongReport(std::span<const uint8_t, protocol::kLongFrameBytes>(bytes, reportBytes));
  return run.context.engine.WriteShortReport(std::span<const uint8_t, protocol::kShortFrameBytes>(bytes, reportBytes));
}

// reports raw reports of reportBytes each, paced by blockDelayMs. A write
// that fails ends the writing; the checksum that follows decides.
void WriteReports(VrelRun &run, const uint8_t *bytes, uint16_t reports, std::size_t reportBytes) {
  for (uint16_t k = 0; k < reports; ++k) {
    if (!WriteReport(run, bytes + k * reportBytes, reportBytes)) return;
    protocol::SpinDelay(run.job.blockDelayMs);
  }
}

// The device's checksum from pageWord + offset/2 to the end of the page
// against the byte sum of the same bytes as written.
bool VerifyPage(VrelRun &run, uint16_t fromWord, std::span<const uint8_t> written, const PageCodes &codes) {
  uint16_t sum = 0;
  if (!run.Sends(&protocol::ISP_Command::GetCheckSumAt06, fromWord, sum)) return Fail(run.context, codes.verifyCommand);
  return sum == image::ByteSum(written) || Fail(run.context, codes.verifyDiffers);
}

}  // namespace

bool RewriteOptionPage(VrelRun &run) {
  // Vrel-07 erases and writes the whole page; Vrel-02 and Zenk-01 only its
  // code option words.
  const bool wholePage = run.job.chipIndex == kVrel07Record;
  DeviceOption device{};
  if (!ReadDeviceOption(run, device, kGroup8Codes)) return false;
  if (Protected(device, run.layout)) return true;
  if (wholePage && !ErasePage(run, kGroup8PageWord, kGroup8Codes)) return false;

  OptionPage &page = VrelOptionPage();
  std::copy_n(run.job.imageData + kGroup8ImageOption, 8, page.begin() + kOptionWordsOffset);
  MergeDeviceBits(page.data() + kTailOffset, device, wholePage ? kVrel07Bits : kVrel02Bits);

  if (!EnableProgram(run, kGroup8OptionWord, 1, kGroup8Codes)) return false;
  const bool optionWordsWritten = WriteReport(run, page.data() + kOptionWordsOffset, protocol::kShortFrameBytes);
  if (optionWordsWritten) {
    protocol::SpinDelay(run.job.blockDelayMs);
    if (wholePage && !EnableProgram(run, kGroup8PageWord, kGroup8BodyReports, kGroup8Codes)) return false;
  }
  // The body goes out even when the code option words did not: the
  // checksum decides.
  if (wholePage) WriteReports(run, page.data(), kGroup8BodyReports, protocol::kShortFrameBytes);

  const uint16_t verifyWord = wholePage ? kGroup8PageWord : kGroup8OptionWord;
  const std::size_t verifyFrom = 2u * (verifyWord - kGroup8PageWord);
  return VerifyPage(run, verifyWord, std::span<const uint8_t>(page).subspan(verifyFrom), kGroup8Codes);
}

bool RewriteLongReportPage(VrelRun &run) {
  DeviceOption device{};
  if (!ReadDeviceOption(run, device, kGroup10Codes)) return false;
  if (Protected(device, run.layout)) return true;
  if (!ErasePage(run, kGroup10PageWord, kGroup10Codes)) return false;
  // The image buffer keeps the merged bytes after the job.
  uint8_t *page = run.job.imageData + kGroup10Page;
  MergeDeviceBits(run.job.imageData + kGroup10Tail, device, kGroup10Bits);
  if (!EnableProgram(run, kGroup10PageWord, kGroup10Reports, kGroup10Codes)) return false;
  WriteReports(run, page, kGroup10Reports, protocol::kLongFrameBytes);
  return VerifyPage(run, kGroup10PageWord, std::span<const uint8_t>(page, kOptionPageBytes), kGroup10Codes);
}

}  // namespace kvn::procedures::vrel
