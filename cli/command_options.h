// The typed options of each subcommand, converted from the split command line
// with every value checked against its range.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace kvnisp {

// Options every device or image subcommand shares.
struct CommonOptions {
  std::string chip;              // defaults to the product's chip
  bool chipGiven = false;
  std::optional<uint16_t> vendorId;   // both set, or neither
  std::optional<uint16_t> productId;
  bool json = false;
  bool quiet = false;
  bool verbose = false;          // -v: every step on standard error
  bool help = false;
};

struct ChipsOptions {
  bool json = false;
  bool help = false;
};

struct ChecksumOptions {
  CommonOptions common;
  std::string file;
};

struct ListOptions {
  CommonOptions common;
};

struct FlashOptions {
  CommonOptions common;
  std::vector<std::string> devices; // --device KEY, repeatable
  bool all = false;                 // --all
  bool parallel = false;            // --parallel (with --all)
  std::optional<uint32_t> mask;     // bit N: product N of kvnisp list
  std::optional<uint32_t> index;    // product N of kvnisp list
  std::optional<uint32_t> security; // 0-3
  bool noReset = false;
  bool yes = false;
  bool force = false;               // flash an image that looks cut short or too big
  std::optional<double> waitSeconds;
  std::string traceFile;            // --trace FILE; empty: none
  bool gangMember = false;          // hidden: one product of a parallel run
  std::optional<uint32_t> gangNumber; // hidden: its number in the parent's list
  bool protectionConfirmed = false; // hidden: the parallel run's parent asked
  std::string file;
};

struct OptionError {
  std::string message;
};

template <typename T>
using OptionsOrError = std::variant<T, OptionError>;

OptionsOrError<ChipsOptions> ParseChipsOptions(std::span<const std::string> words);
OptionsOrError<ChecksumOptions> ParseChecksumOptions(std::span<const std::string> words);
OptionsOrError<ListOptions> ParseListOptions(std::span<const std::string> words);
OptionsOrError<FlashOptions> ParseFlashOptions(std::span<const std::string> words);

// The most products kvnisp numbers: ten rows under each of two id pairs.
inline constexpr uint32_t kMaxProducts = 20;

// The longest --wait accepted, in seconds.
inline constexpr double kMaxWaitSeconds = 86400.0;

}  // namespace kvnisp
