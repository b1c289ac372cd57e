/*
 * Reads a HEX image into the image buffer one line at a time, after the constructor has filled the
 * buffer blank for the record. OnLine is called once per line. It keeps the line count, the
 * current extended linear address, whether the end record was seen and whether the next line is to
 * be skipped. It stops at the first error, after showing a message.
 */
#include "image/hex_image_reader.h"

#include <cstdio>
#include <cstring>

#include "image/image_fill.h"
#include "platform/ascii_case.h"
#include "platform/user_messages.h"

namespace kvn::image {
namespace {

constexpr const char *kChecksumMessage = "The checksum in hex file is error!! Line number(%d)";
constexpr const char *kAfterEndMessage = "Error : There is information after the end flag";
constexpr const char *kOutOfRangeMessage = "Error : The address in hex file is out of range!! Line number(%d)";

bool IsSkippedAddressLine(std::string_view content) {
  return platform::EqualIgnoringAsciiCase(content, kSkippedAddressLine);
}

}  // namespace

HexImageReader::HexImageReader(ImageBuffer &image, int32_t record) : image_(image) { FillBlank(image_, record); }

HexImageReader::Step HexImageReader::Fail(const char *format) {
  char text[128];
  // The %d of every message is filled with lineNumber_, the count of lines ending in a line feed
  // that have been parsed so far.
  std::snprintf(text, sizeof text, format, lineNumber_);
  platform::ShowMessage(text, kHexMessageCaption);
  return Step::Stop;
}

bool HexImageReader::StoreData(const HexRecord &record) {
  // Computed wide, so that no upper address wraps back into the image.
  const uint64_t offset = uint64_t{extendedAddress_} + record.address;
  // A record whose last byte would pass kImageBytes is refused as a whole, and nothing of it is
  // copied.
  if (offset + record.length > kImageBytes) return false;
  std::memcpy(image_.bytes.data() + offset, record.data.data(), record.length);
  bytesStored_ += record.length;
  return true;
}

HexImageReader::Step HexImageReader::OnLine(std::string_view content, bool hasLineFeed, bool tooLong) {
  // The line after a skipped-address line is dropped without any check, even after the end record.
  if (skipNext_) {
    skipNext_ = false;
    return Step::Continue;
  }
  if (endSeen_) return Fail(kAfterEndMessage);
  if (IsSkippedAddressLine(content)) {
    skipNext_ = true;
    return Step::Continue;
  }
  // A line without a line feed is ignored and is not counted.
  if (!hasLineFeed) return Step::Continue;

  ++lineNumber_;
  if (tooLong || !ParseHexLine(content, record_)) return Fail(kChecksumMessage);
  switch (record_.type) {
    case kHexEndOfFile:
      endSeen_ = true;
      break;
    case kHexData:
      if (record_.length > 0 && !StoreData(record_)) return Fail(kOutOfRangeMessage);
      break;
    case kHexExtendedLinearAddress:
      // Example: upperAddress 0x0002 with address 0 gives 0x20000, which later data records are
      // added to.
      extendedAddress_ = uint32_t{record_.upperAddress} * 65536u + record_.address;
      break;
    default:  // start linear address and every other type change nothing
      break;
  }
  return Step::Continue;
}

}  // namespace kvn::image
