/*
 * Checks the simulator's command line parser, which returns either the filled Options or an
 * OptionError with a message. parse hands a braced list to parse_options, and parse_good is for
 * lists that must be accepted. The tests cover the defaults, both ways of giving a value, the
 * refused lines and the help text.
 */
#include "sim/options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvra::sim {
namespace {

using namespace std::chrono_literals;

std::variant<Options, OptionError> parse(std::vector<std::string_view> args) {
  return parse_options(args);
}

Options parse_good(std::vector<std::string_view> args) {
  const auto parsed = parse(args);
  // On an error the message becomes a test failure and default options are returned, since
  // std::get would throw on the wrong alternative.
  if (const auto* error = std::get_if<OptionError>(&parsed)) {
    ADD_FAILURE() << error->message;
    return {};
  }
  return std::get<Options>(parsed);
}

TEST(OptionsTest, DefaultsServeAPacedPseudoTerminalWithoutFaults) {
  const Options options = parse_good({});
  EXPECT_TRUE(options.link.empty());
  EXPECT_TRUE(options.device.empty());
  EXPECT_EQ(options.turnaround, 3ms);
  EXPECT_TRUE(options.pacing);
  EXPECT_FALSE(options.demo);
  EXPECT_EQ(options.seed, 1u);
  EXPECT_EQ(options.faults.crc_every, 0);
  EXPECT_EQ(options.faults.crc_probability, 0.0);
  EXPECT_EQ(options.faults.split_at, 0);
  EXPECT_EQ(options.faults.stray, 0);
  // These three are empty unless given. Zero could not stand for "not set", because
  // --silence-after accepts 0 as a real value.
  EXPECT_FALSE(options.faults.silence_after);
  EXPECT_FALSE(options.faults.hangup_after);
  EXPECT_FALSE(options.faults.replug_after);
}

TEST(OptionsTest, TakesEveryOptionWithItsValueNextOrAfterAnEqualsSign) {
  // The list mixes values given as the next argument with values after an equals sign, and puts
  // switches without a value in between, so a parser that skips or swallows an argument would show
  // in a later field.
  const Options options = parse_good({"--link",
                                      "/tmp/kelvra",
                                      "--turnaround=0",
                                      "--no-pacing",
                                      "--demo",
                                      "--crc-every",
                                      "4",
                                      "--crc-prob=0.5",
                                      "--seed",
                                      "4294967295",
                                      "--split",
                                      "5,30",
                                      "--stray=2",
                                      "--silence-after",
                                      "0",
                                      "--silence-for",
                                      "250",
                                      "--hangup-after",
                                      "3",
                                      "--replug-after=500",
                                      "-v"});
  EXPECT_EQ(options.link, "/tmp/kelvra");
  EXPECT_EQ(options.turnaround, 0ms);
  EXPECT_FALSE(options.pacing);
  EXPECT_TRUE(options.demo);
  EXPECT_EQ(options.faults.crc_every, 4);
  EXPECT_EQ(options.faults.crc_probability, 0.5);
  // The largest seed that fits in 32 bits. One more, 4294967296, is refused in the next test.
  EXPECT_EQ(options.seed, 4294967295u);
  EXPECT_EQ(options.faults.split_at, 5);
  EXPECT_EQ(options.faults.split_gap, 30ms);
  EXPECT_EQ(options.faults.stray, 2);
  // Holds a zero here, which differs from the empty default.
  EXPECT_EQ(options.faults.silence_after, 0);
  EXPECT_EQ(options.faults.silence_for, 250ms);
  EXPECT_EQ(options.faults.hangup_after, 3);
  EXPECT_EQ(options.faults.replug_after, 500ms);
  EXPECT_TRUE(options.verbose);

  EXPECT_EQ(parse_good({"--device", "/dev/ttyUSB0"}).device, "/dev/ttyUSB0");
  EXPECT_TRUE(parse_good({"--help"}).help);
  // An option given twice is no error, and the last value wins.
  EXPECT_EQ(parse_good({"--stray", "1", "--stray", "5"}).faults.stray, 5);
}

// Each message must name the option at fault, and some rows check the range or the refused value
// as well. Numbers must be whole and alone, so "3ms" and "1e3" fail. "nan" needs care in the
// parser: it compares false with both limits, so a test for being below 0 or above 1 would let it
// through. A split at 14 would leave nothing of the 14-byte reply for the second part.
TEST(OptionsTest, RejectsBadOptionsWithAMessageNamingTheOption) {
  struct Case {
    std::vector<std::string_view> args;
    std::string message;
  };
  // The last rows are about options that do not go together. --silence-for needs --silence-after,
  // and --device excludes --link, --hangup-after and --replug-after. Because --device may come
  // last, as in the final row, such a clash cannot be judged while the earlier option is being
  // read.
  const std::vector<Case> cases = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"COM6"}, "unexpected argument 'COM6'"},
      {{"--link"}, "option '--link' needs a value"},
      {{"--link="}, "option '--link': expected a path"},
      {{"--no-pacing=1"}, "option '--no-pacing' takes no value"},
      {{"--turnaround", "-1"}, "option '--turnaround': expected a whole number from 0 to 10000"},
      {{"--turnaround", "3ms"}, "option '--turnaround'"},
      {{"--crc-every", "0"}, "option '--crc-every'"},
      {{"--crc-every", "x"}, "got 'x'"},
      {{"--crc-prob", "2"}, "option '--crc-prob': expected a probability"},
      {{"--crc-prob", "nan"}, "option '--crc-prob'"},
      {{"--seed", "4294967296"}, "option '--seed'"},
      {{"--split", "5"}, "option '--split': expected K,G"},
      {{"--split", "14,5"}, "option '--split'"},
      {{"--split", "5,"}, "option '--split'"},
      {{"--split", "0,5"}, "option '--split'"},
      {{"--stray", "1001"}, "option '--stray'"},
      {{"--silence-after", "-3"}, "option '--silence-after'"},
      {{"--silence-for", "100"}, "option '--silence-for' needs '--silence-after'"},
      {{"--hangup-after", "0"}, "option '--hangup-after'"},
      {{"--replug-after", "1e3"}, "option '--replug-after'"},
      {{"--device", "/dev/ttyUSB0", "--link", "/tmp/x"}, "option '--link'"},
      {{"--device", "/dev/ttyUSB0", "--hangup-after", "2"}, "option '--hangup-after'"},
      {{"--replug-after", "5", "--device", "/dev/ttyUSB0"}, "option '--replug-after'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto parsed = parse(c.args);
    // An assertion and not an expectation, because the std::get below would throw if the line had
    // been accepted.
    ASSERT_TRUE(std::holds_alternative<OptionError>(parsed));
    const std::string& message = std::get<OptionError>(parsed).message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

TEST(OptionsTest, HelpDescribesOptionsLanguageAndSemantics) {
  const std::string_view text = usage_text();
  // These pieces are looked up as exact text, so rewording the help means changing them too. They
  // reach beyond the options to the console's commands and to what the output codes do.
  for (const char* part : {"--link PATH", "--device PATH", "--split K,G", "--hangup-after N",
                           "in N 0|1", "replug", "17 pulse every output", "Bits 4 to 7"}) {
    // The missing piece is printed on failure, since the loop sets no trace.
    EXPECT_NE(text.find(part), std::string_view::npos) << part;
  }
}

}  // namespace
}  // namespace kelvra::sim
