/*
 * Unit tests for the command-line layer. ParseArgs splits words by a spec table into values, flags
 * and positionals, and MentionsJson prescans for a JSON request. The bounded number parsers and
 * the per-command option parsers are also covered; the latter either build an options struct or
 * return an OptionError. Each test feeds plain word vectors and checks the parsed fields or the
 * exact refusal text, so any change to message wording must be matched here. The Parse helper
 * binds one fixed spec table, so every ParseArgs test sees the same four options.
 */
#include "args.h"
#include "command_options.h"

#include <gtest/gtest.h>

#include <array>

namespace kvnisp {
namespace {

// Each spec gives a long name, a short letter (0 for none) and whether the option needs a value;
// "chip" has no short form, so only "--chip" reaches it.
constexpr std::array kSpecs{
    OptionSpec{"chip", 0, true},
    OptionSpec{"quiet", 'q', false},
    OptionSpec{"yes", 'y', false},
    OptionSpec{"wait", 'w', true},
};

// Takes the words by value so that brace lists of string literals can be passed straight in.
ParseOutcome Parse(std::vector<std::string> words) { return ParseArgs(kSpecs, words); }

TEST(ParseArgs, ValuesFlagsAndPositionals) {
  // Covers the separate-word value ("--chip X"), the inline value ("--wait=3") and two bundled
  // flags ("-qy") in one call, with the positional in the middle.
  ParseOutcome outcome = Parse({"--chip", "Tolv-05", "file.hex", "--wait=3", "-qy"});
  // On failure the parser's message is streamed, so the report shows which word was refused.
  ASSERT_TRUE(outcome.args) << outcome.error;
  EXPECT_EQ(*outcome.args->Value("chip"), "Tolv-05");
  EXPECT_EQ(*outcome.args->Value("wait"), "3");
  EXPECT_TRUE(outcome.args->Has("quiet"));
  EXPECT_TRUE(outcome.args->Has("yes"));
  EXPECT_EQ(outcome.args->positionals, std::vector<std::string>{"file.hex"});
}

TEST(ParseArgs, DoubleDashEndsOptionsAndEmptyValueIsKept) {
  // "--chip=" yields an empty value rather than an error. After "--", even option-looking words
  // and a lone "-" are kept as positionals.
  ParseOutcome outcome = Parse({"--chip=", "--", "--quiet", "-"});
  ASSERT_TRUE(outcome.args) << outcome.error;
  EXPECT_EQ(*outcome.args->Value("chip"), "");
  EXPECT_FALSE(outcome.args->Has("quiet"));
  EXPECT_EQ(outcome.args->positionals, (std::vector<std::string>{"--quiet", "-"}));
}

TEST(ParseArgs, ShortOptionWithValueAttachedOrSeparate) {
  // In "-w5" the rest of the bundle after a value-taking letter is its value. In "-qw 7" that
  // letter ends the bundle, so the next word becomes the value.
  ParseOutcome attached = Parse({"-w5"});
  ASSERT_TRUE(attached.args);
  EXPECT_EQ(*attached.args->Value("wait"), "5");
  ParseOutcome separate = Parse({"-qw", "7"});
  ASSERT_TRUE(separate.args);
  EXPECT_EQ(*separate.args->Value("wait"), "7");
  EXPECT_TRUE(separate.args->Has("quiet"));
}

TEST(ParseArgs, Refusals) {
  // Each message quotes the option the way it was written, long or short. A value glued to a flag
  // with "=" is refused rather than ignored.
  EXPECT_EQ(Parse({"--bogus"}).error, "unknown option '--bogus'");
  EXPECT_EQ(Parse({"-x"}).error, "unknown option '-x'");
  EXPECT_EQ(Parse({"--chip"}).error, "option '--chip' needs a value");
  EXPECT_EQ(Parse({"-w"}).error, "option '-w' needs a value");
  EXPECT_EQ(Parse({"--quiet=1"}).error, "option '--quiet' takes no value");
}

TEST(ParseArgs, MentionsJsonStopsAtDoubleDash) {
  // MentionsJson works without the spec table, so an unknown option before "--json" does not hide
  // it. It stops at "--" and matches only the whole word, so "--jsonx" does not count.
  EXPECT_TRUE(MentionsJson(std::vector<std::string>{"--bogus", "--json"}));
  EXPECT_FALSE(MentionsJson(std::vector<std::string>{"--", "--json"}));
  EXPECT_FALSE(MentionsJson(std::vector<std::string>{"--jsonx"}));
}

TEST(ParseNumbers, UnsignedDecimalAndHexWithinRange) {
  // ParseUnsigned(text, min, max) accepts decimal or 0x/0X hex within [min, max]. It refuses
  // signs, trailing junk, a bare "0x", empty text and 0 when min is 1. A 20-digit number that
  // overflows even the 32-bit bound is also refused.
  EXPECT_EQ(ParseUnsigned("255", 1, 255), 255u);
  EXPECT_EQ(ParseUnsigned("0xff", 1, 255), 255u);
  EXPECT_EQ(ParseUnsigned("0X0F", 1, 255), 15u);
  EXPECT_FALSE(ParseUnsigned("256", 1, 255));
  EXPECT_FALSE(ParseUnsigned("0", 1, 255));
  EXPECT_FALSE(ParseUnsigned("-1", 0, 255));
  EXPECT_FALSE(ParseUnsigned("+1", 0, 255));
  EXPECT_FALSE(ParseUnsigned("12abc", 0, 255));
  EXPECT_FALSE(ParseUnsigned("0x", 0, 255));
  EXPECT_FALSE(ParseUnsigned("", 0, 255));
  EXPECT_FALSE(ParseUnsigned("99999999999999999999", 0, 0xFFFFFFFFu));
}

TEST(ParseNumbers, UsbIdsAreHexadecimal) {
  // USB ids are read as hex even without a prefix, so "1209" is 0x1209. Zero and anything above
  // 0xFFFF ("10000") are refused.
  EXPECT_EQ(ParseUsbId("1209"), 0x1209);
  EXPECT_EQ(ParseUsbId("0x7140"), 0x7140);
  EXPECT_EQ(ParseUsbId("ffff"), 0xFFFF);
  EXPECT_FALSE(ParseUsbId("0"));
  EXPECT_FALSE(ParseUsbId("10000"));
  EXPECT_FALSE(ParseUsbId("12g4"));
}

TEST(ParseNumbers, Seconds) {
  // ParseSeconds(text, max) takes digits with an optional fraction. A leading dot is allowed but a
  // trailing one is not. Exponents, signs, "nan" and values over max are refused, so 101 fails
  // against a max of 100.
  EXPECT_EQ(ParseSeconds("10", 100), 10.0);
  EXPECT_EQ(ParseSeconds("0.5", 100), 0.5);
  EXPECT_EQ(ParseSeconds(".5", 100), 0.5);
  EXPECT_FALSE(ParseSeconds("5.", 100));
  EXPECT_FALSE(ParseSeconds("-1", 100));
  EXPECT_FALSE(ParseSeconds("1e3", 10000));
  EXPECT_FALSE(ParseSeconds("101", 100));
  EXPECT_FALSE(ParseSeconds("nan", 100));
  EXPECT_FALSE(ParseSeconds("", 100));
}

template <typename T>
std::string ErrorOf(const OptionsOrError<T> &parsed) {
  const OptionError *error = std::get_if<OptionError>(&parsed);
  return error == nullptr ? std::string() : error->message;
}

TEST(FlashOptions, DefaultsAreTheProducts) {
  // With only a file, the chip falls back to the default name with chipGiven false, and every
  // optional selector stays unset.
  auto parsed = ParseFlashOptions(std::vector<std::string>{"fw.hex"});
  ASSERT_TRUE(std::holds_alternative<FlashOptions>(parsed)) << ErrorOf(parsed);
  const FlashOptions &options = std::get<FlashOptions>(parsed);
  EXPECT_EQ(options.common.chip, "Tolv-01");
  EXPECT_FALSE(options.common.chipGiven);
  EXPECT_FALSE(options.common.vendorId);
  EXPECT_FALSE(options.mask);
  EXPECT_FALSE(options.index);
  EXPECT_FALSE(options.noReset);
  EXPECT_EQ(options.file, "fw.hex");
}

TEST(FlashOptions, AllOptionsParsed) {
  // Every flash option at once, in long and short forms, with the file as the last word.
  auto parsed = ParseFlashOptions(std::vector<std::string>{"--chip", "Tolv-05", "--vid", "1209", "--pid", "0x7140",
                                                          "--mask", "0x05", "--security", "3", "--no-reset", "--wait",
                                                          "2.5", "-y", "--json", "-q", "fw.bin"});
  ASSERT_TRUE(std::holds_alternative<FlashOptions>(parsed)) << ErrorOf(parsed);
  const FlashOptions &options = std::get<FlashOptions>(parsed);
  EXPECT_EQ(options.common.chip, "Tolv-05");
  EXPECT_EQ(options.common.vendorId, 0x1209);
  EXPECT_EQ(options.common.productId, 0x7140);
  EXPECT_EQ(options.mask, 5u);
  EXPECT_EQ(options.security, 3u);
  EXPECT_TRUE(options.noReset);
  EXPECT_EQ(options.waitSeconds, 2.5);
  EXPECT_TRUE(options.yes);
  EXPECT_TRUE(options.common.json);
  EXPECT_TRUE(options.common.quiet);
}

TEST(FlashOptions, Refusals) {
  using W = std::vector<std::string>;
  // The positional checks come before the pairing rule: zero files and a second file are each
  // named in the message.
  EXPECT_EQ(ErrorOf(ParseFlashOptions(W{})), "missing FILE (the firmware image)");
  EXPECT_EQ(ErrorOf(ParseFlashOptions(W{"a.hex", "b.hex"})), "only one FILE, got also 'b.hex'");
  EXPECT_EQ(ErrorOf(ParseFlashOptions(W{"--vid", "1209", "a.hex"})), "--vid and --pid go together");
  // Any two of the four selectors give one shared message; the loop streams each case's first word
  // to tell failures apart.
  const std::string exclusive = "--device, --index, --mask and --all exclude each other";
  for (const W &words : {W{"--mask", "1", "--index", "0", "a.hex"}, W{"--all", "--device", "SN1", "a.hex"},
                         W{"-d", "SN1", "--index", "1", "a.hex"}, W{"--all", "--mask", "3", "a.hex"}}) {
    EXPECT_EQ(ErrorOf(ParseFlashOptions(words)), exclusive) << words.front();
  }
  EXPECT_EQ(ErrorOf(ParseFlashOptions(W{"--parallel", "a.hex"})), "--parallel goes with --all");
  // Unlike the generic parser, the flash parser refuses an empty --device, --trace or --chip. The
  // lines after these check the numeric ranges: mask 0 and 0x100000, index 20, security 4, a
  // non-number wait and vendor id 0 are all refused.
  EXPECT_NE(ErrorOf(ParseFlashOptions(W{"--device=", "a.hex"})), "");
  EXPECT_NE(ErrorOf(ParseFlashOptions(W{"--trace=", "a.hex"})), "");
  EXPECT_NE(ErrorOf(ParseFlashOptions(W{"--mask", "0", "a.hex"})), "");
  EXPECT_NE(ErrorOf(ParseFlashOptions(W{"--mask", "0x100000", "a.hex"})), "");
  EXPECT_NE(ErrorOf(ParseFlashOptions(W{"--index", "20", "a.hex"})), "");
  EXPECT_NE(ErrorOf(ParseFlashOptions(W{"--security", "4", "a.hex"})), "");
  EXPECT_NE(ErrorOf(ParseFlashOptions(W{"--wait", "soon", "a.hex"})), "");
  EXPECT_NE(ErrorOf(ParseFlashOptions(W{"--vid", "0", "--pid", "1", "a.hex"})), "");
  EXPECT_NE(ErrorOf(ParseFlashOptions(W{"--chip=", "a.hex"})), "");
}

TEST(FlashOptions, SeveralDevicesInOrderAndTheGangOptions) {
  // --device may repeat in long or short form, and devices keeps the order given.
  auto parsed = ParseFlashOptions(
      std::vector<std::string>{"--device", "/dev/hidraw1", "-d", "SN-7", "--force", "--trace", "t.txt", "-v", "a.hex"});
  ASSERT_TRUE(std::holds_alternative<FlashOptions>(parsed)) << ErrorOf(parsed);
  const FlashOptions &options = std::get<FlashOptions>(parsed);
  EXPECT_EQ(options.devices, (std::vector<std::string>{"/dev/hidraw1", "SN-7"}));
  EXPECT_TRUE(options.force);
  EXPECT_EQ(options.traceFile, "t.txt");
  EXPECT_TRUE(options.common.verbose);
  // --parallel is accepted once --all is present.
  auto gang = ParseFlashOptions(std::vector<std::string>{"--all", "--parallel", "a.hex"});
  ASSERT_TRUE(std::holds_alternative<FlashOptions>(gang));
  EXPECT_TRUE(std::get<FlashOptions>(gang).parallel);
}

TEST(FlashOptions, HelpNeedsNoFile) {
  // --help is enough on its own; the missing-FILE rule does not apply then.
  auto parsed = ParseFlashOptions(std::vector<std::string>{"--help"});
  ASSERT_TRUE(std::holds_alternative<FlashOptions>(parsed));
  EXPECT_TRUE(std::get<FlashOptions>(parsed).common.help);
}

TEST(OtherOptions, ListTakesNoFileAndChecksumNoIds) {
  using W = std::vector<std::string>;
  // list and chips take no positionals, and checksum does not know --vid at all. In list, --vid is
  // read as hex, so "abcd" becomes 0xABCD.
  EXPECT_EQ(ErrorOf(ParseListOptions(W{"extra"})), "unexpected argument 'extra'");
  EXPECT_EQ(ErrorOf(ParseChecksumOptions(W{"--vid", "1", "--pid", "2", "a.hex"})), "unknown option '--vid'");
  EXPECT_EQ(ErrorOf(ParseChipsOptions(W{"x"})), "unexpected argument 'x'");
  auto list = ParseListOptions(W{"--vid", "abcd", "--pid", "1"});
  ASSERT_TRUE(std::holds_alternative<ListOptions>(list));
  EXPECT_EQ(std::get<ListOptions>(list).common.vendorId, 0xABCD);
}

}  // namespace
}  // namespace kvnisp
