/*
 * Turns a subcommand's split words into its typed options struct, or into an OptionError with a
 * message for the user. Each public parser hands its spec table to ParseWith, which runs the
 * generic ParseArgs and then a per-command lambda that copies flags, range-checks values and
 * checks positionals. ReadCommon fills the shared CommonOptions for every command except chips.
 * Once --help is seen, the positional and further checks are skipped, so help always wins over a
 * missing FILE.
 */
#include "command_options.h"

#include "args.h"
#include "kvn_product.h"

#include <array>

namespace kvnisp {
namespace {

// The third field is true exactly for the options whose value is later read with Value or Values
// (chip, vid, pid, device, trace and the like).
constexpr OptionSpec kHelp{"help", 'h', false};
constexpr OptionSpec kJson{"json", 0, false};
constexpr OptionSpec kQuiet{"quiet", 'q', false};
constexpr OptionSpec kChip{"chip", 0, true};
constexpr OptionSpec kVid{"vid", 0, true};
constexpr OptionSpec kPid{"pid", 0, true};
constexpr OptionSpec kVerbose{"verbose", 'v', false};

// Each table lists the only options its subcommand accepts; chips takes neither --chip nor ids,
// and checksum takes --chip but no --vid/--pid.
constexpr std::array kChipsSpecs{kHelp, kJson};
constexpr std::array kChecksumSpecs{kHelp, kJson, kQuiet, kChip};
constexpr std::array kListSpecs{kHelp, kJson, kQuiet, kChip, kVid, kPid, kVerbose};
constexpr std::array kFlashSpecs{
    kHelp, kJson, kQuiet, kChip, kVid, kPid, kVerbose,
    OptionSpec{"device", 'd', true},
    OptionSpec{"all", 0, false},
    OptionSpec{"parallel", 0, false},
    OptionSpec{"force", 0, false},
    OptionSpec{"trace", 0, true},
    OptionSpec{"gang-member", 0, false},
    OptionSpec{"gang-number", 0, true},
    OptionSpec{"protection-confirmed", 0, false},
    OptionSpec{"mask", 0, true},
    OptionSpec{"index", 0, true},
    OptionSpec{"security", 0, true},
    OptionSpec{"no-reset", 0, false},
    OptionSpec{"yes", 'y', false},
    OptionSpec{"wait", 0, true},
};

// Fills CommonOptions from the parsed words and returns the first problem found, or nullopt. Ids
// are read only when idsAllowed; otherwise any --vid/--pid were already refused by the spec table.
std::optional<OptionError> ReadCommon(const ParsedArgs &args, bool idsAllowed, CommonOptions &out) {
  out.help = args.Has("help");
  out.json = args.Has("json");
  out.quiet = args.Has("quiet");
  out.verbose = args.Has("verbose");
  // The product's chip is the default, so chipGiven stays false unless --chip appears.
  out.chip = KVN_PRODUCT_CHIP_NAME;
  if (const std::string *chip = args.Value("chip")) {
    // "--chip=" with nothing after it is refused instead of selecting a chip with an empty name.
    if (chip->empty()) return OptionError{"--chip needs a chip name (see 'kvnisp chips')"};
    out.chip = *chip;
    out.chipGiven = true;
  }
  if (!idsAllowed) return std::nullopt;
  const std::string *vid = args.Value("vid");
  const std::string *pid = args.Value("pid");
  // Exactly one of the two given is an error, so vendorId and productId are either both set or
  // both empty afterwards.
  if ((vid == nullptr) != (pid == nullptr)) return OptionError{"--vid and --pid go together"};
  if (vid != nullptr) {
    out.vendorId = ParseUsbId(*vid);
    // The vendor id is checked before the product id, so with two bad ids only the --vid message
    // is shown.
    if (!out.vendorId) return OptionError{"--vid '" + *vid + "' is not a hexadecimal USB id from 1 to FFFF"};
    out.productId = ParseUsbId(*pid);
    if (!out.productId) return OptionError{"--pid '" + *pid + "' is not a hexadecimal USB id from 1 to FFFF"};
  }
  return std::nullopt;
}

std::optional<OptionError> NoPositionals(const ParsedArgs &args) {
  if (args.positionals.empty()) return std::nullopt;
  // Only the first stray word is named in the message.
  return OptionError{"unexpected argument '" + args.positionals.front() + "'"};
}

// Exactly one positional is required; e.g. "a.bin b.bin" is refused, naming b.bin.
std::optional<OptionError> OneFile(const ParsedArgs &args, std::string &file) {
  if (args.positionals.empty()) return OptionError{"missing FILE (the firmware image)"};
  if (args.positionals.size() > 1) return OptionError{"only one FILE, got also '" + args.positionals[1] + "'"};
  file = args.positionals.front();
  return std::nullopt;
}

// Shared driver: a ParseArgs failure returns its error text unchanged, and only then is a default
// T filled by the lambda, whose first error replaces the options.
template <typename T, typename Specs, typename Fill>
OptionsOrError<T> ParseWith(const Specs &specs, std::span<const std::string> words, Fill fill) {
  ParseOutcome outcome = ParseArgs(specs, words);
  if (!outcome.args) return OptionError{outcome.error};
  T options;
  if (std::optional<OptionError> error = fill(*outcome.args, options)) return *error;
  return options;
}

}  // namespace

OptionsOrError<ChipsOptions> ParseChipsOptions(std::span<const std::string> words) {
  // The chips command reads its two flags directly because it has no CommonOptions.
  return ParseWith<ChipsOptions>(kChipsSpecs, words, [](const ParsedArgs &args, ChipsOptions &out) -> std::optional<OptionError> {
    out.help = args.Has("help");
    out.json = args.Has("json");
    // With --help, stray words are ignored.
    if (out.help) return std::nullopt;
    return NoPositionals(args);
  });
}

OptionsOrError<ChecksumOptions> ParseChecksumOptions(std::span<const std::string> words) {
  return ParseWith<ChecksumOptions>(kChecksumSpecs, words, [](const ParsedArgs &args, ChecksumOptions &out) -> std::optional<OptionError> {
    if (auto error = ReadCommon(args, false, out.common)) return error;
    if (out.common.help) return std::nullopt;
    return OneFile(args, out.file);
  });
}

OptionsOrError<ListOptions> ParseListOptions(std::span<const std::string> words) {
  return ParseWith<ListOptions>(kListSpecs, words, [](const ParsedArgs &args, ListOptions &out) -> std::optional<OptionError> {
    if (auto error = ReadCommon(args, true, out.common)) return error;
    if (out.common.help) return std::nullopt;
    return NoPositionals(args);
  });
}

OptionsOrError<FlashOptions> ParseFlashOptions(std::span<const std::string> words) {
  return ParseWith<FlashOptions>(kFlashSpecs, words, [](const ParsedArgs &args, FlashOptions &out) -> std::optional<OptionError> {
    if (auto error = ReadCommon(args, true, out.common)) return error;
    if (out.common.help) return std::nullopt;
    out.noReset = args.Has("no-reset");
    out.yes = args.Has("yes");
    out.force = args.Has("force");
    out.all = args.Has("all");
    out.parallel = args.Has("parallel");
    out.gangMember = args.Has("gang-member");
    out.protectionConfirmed = args.Has("protection-confirmed");
    if (const std::string *number = args.Value("gang-number")) {
      // Product numbers run from 0 to kMaxProducts - 1, that is 0 to 19.
      out.gangNumber = ParseUnsigned(*number, 0, kMaxProducts - 1);
      if (!out.gangNumber) return OptionError{"--gang-number '" + *number + "' is not a product number"};
    }
    out.devices = args.Values("device");
    const std::string *mask = args.Value("mask");
    const std::string *index = args.Value("index");
    // Each selector counts as one, --all included through its bool; e.g. --index 2 with --all
    // gives 2 and is refused.
    const int choices = (mask != nullptr) + (index != nullptr) + !out.devices.empty() + out.all;
    if (choices > 1) return OptionError{"--device, --index, --mask and --all exclude each other"};
    // --parallel is meaningful only over every product, so it needs --all.
    if (out.parallel && !out.all) return OptionError{"--parallel goes with --all"};
    // A repeated --device is checked entry by entry; any empty one fails the whole parse.
    for (const std::string &device : out.devices) {
      if (device.empty()) return OptionError{"--device needs a node, serial number, port path or name"};
    }
    if (mask != nullptr) {
      // The upper bound sets one bit per product: (1 << 20) - 1 is 0xFFFFF, and 0 is refused
      // because it would select nothing.
      out.mask = ParseUnsigned(*mask, 1, (1u << kMaxProducts) - 1);
      if (!out.mask) return OptionError{"--mask '" + *mask + "' is not a product mask from 1 to 0xFFFFF"};
    }
    if (index != nullptr) {
      out.index = ParseUnsigned(*index, 0, kMaxProducts - 1);
      if (!out.index) return OptionError{"--index '" + *index + "' is not a product number from 0 to 19"};
    }
    if (const std::string *trace = args.Value("trace")) {
      if (trace->empty()) return OptionError{"--trace needs a FILE"};
      out.traceFile = *trace;
    }
    if (const std::string *security = args.Value("security")) {
      // Security levels are the four values 0 through 3.
      out.security = ParseUnsigned(*security, 0, 3);
      if (!out.security) return OptionError{"--security '" + *security + "' is not a level from 0 to 3"};
    }
    if (const std::string *wait = args.Value("wait")) {
      // ParseSeconds gets the same 86400-second limit the message states.
      out.waitSeconds = ParseSeconds(*wait, kMaxWaitSeconds);
      if (!out.waitSeconds) return OptionError{"--wait '" + *wait + "' is not a number of seconds from 0 to 86400"};
    }
    // The image path is checked last, so any option error is reported before a missing FILE.
    return OneFile(args, out.file);
  });
}

}  // namespace kvnisp
