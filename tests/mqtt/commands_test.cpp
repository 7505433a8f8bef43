// Commands as they arrive on the broker: which topics and payloads make which frames, and that
// nothing else makes any.
#include "mqtt/commands.hpp"

#include <gtest/gtest.h>

#include "protocol/command_frame.hpp"

namespace kelvra::mqtt {
namespace {

// It ends in a slash because the tests append the subtopic straight to it: "output/3/set" becomes
// "kelvra/COM6/output/3/set".
constexpr std::string_view kPrefix = "kelvra/COM6/";

// The expected frames come from the protocol's own builder, so the tables state what a message
// means and not its bytes. Monta_Comando needs a variable for the CRC; its value is dropped here,
// since the tests compare whole frames.
Frame frame_of(Comando code, int output, const PackedBits& outputs, int pulse_units) {
  std::uint32_t crc = 0;
  return Monta_Comando(code, output, outputs, pulse_units, crc);
}

// The frame the command of a message makes when `standing` are the outputs last reported.
Parsed<Frame> frame_for_message(std::string_view prefix, std::string_view topic,
                                std::string_view payload, bool retained,
                                const PackedBits& standing) {
  const Parsed<ModuleCommand> command = command_for_message(prefix, topic, payload, retained);
  if (const auto* error = std::get_if<ParseError>(&command)) return *error;
  return command_frame(std::get<ModuleCommand>(command), standing);
}

// Numbers are those of the outputs, counted from 1. The braces after `bits` clear every bit first,
// so an empty list gives the all-off pattern that the "none" row expects.
PackedBits bits_of(std::initializer_list<int> on) {
  PackedBits bits{};
  for (const int n : on) set_packed_bit(bits, n, true);
  return bits;
}

// `name` becomes the end of the gtest name, so it must be unique within the table and hold only
// letters, digits and underscores.
struct GoodCase {
  const char* name;
  const char* subtopic;
  std::string payload;
  Frame frame;  // with outputs 1 and 20 reported on beforehand
};

class GoodCommands : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodCommands, MakeTheFrameKelvraCtlSends) {
  const GoodCase& c = GetParam();
  // The `false` says the message is not retained, and the last argument is the module's reported
  // output state. A frame carries the pattern of all outputs, so the result depends on that state:
  // ON for 3 with 1 and 20 already on has to give 1, 3 and 20.
  const Parsed<Frame> frame = frame_for_message(kPrefix, std::string(kPrefix) + c.subtopic,
                                                c.payload, false, bits_of({1, 20}));
  ASSERT_TRUE(std::holds_alternative<Frame>(frame)) << std::get<ParseError>(frame).message;
  EXPECT_EQ(std::get<Frame>(frame), c.frame);
}

// Pulse payloads are milliseconds and frames count units of 25 ms: 500 gives 20, 38 gives 1.52 and
// so 2, and the limits 25 and 6375 give 1 and 255. The other commands carry the default of 10
// units. Set and pulse change one output in the reported pattern, while "outputs/set" replaces it
// whole, so "2,5-7" leaves 1 and 20 off. In a pattern the first character is output 1, and spaces
// between groups do not count.
INSTANTIATE_TEST_SUITE_P(
    Table, GoodCommands,
    ::testing::Values(
        GoodCase{"on", "output/3/set", "ON", frame_of(Cmd_Liga, 3, bits_of({1, 3, 20}), 10)},
        GoodCase{"off", "output/20/set", "OFF", frame_of(Cmd_Desliga, 20, bits_of({1}), 10)},
        GoodCase{"pulse", "output/7/pulse", "500",
                 frame_of(Cmd_Pulsar, 7, bits_of({1, 7, 20}), 20)},
        GoodCase{"pulse_rounded_up", "output/7/pulse", "38",
                 frame_of(Cmd_Pulsar, 7, bits_of({1, 7, 20}), 2)},
        GoodCase{"pulse_shortest", "output/1/pulse", "25",
                 frame_of(Cmd_Pulsar, 1, bits_of({1, 20}), 1)},
        GoodCase{"pulse_longest", "output/1/pulse", "6375",
                 frame_of(Cmd_Pulsar, 1, bits_of({1, 20}), 255)},
        GoodCase{"pattern", "outputs/set", "10100000000000000001",
                 frame_of(Cmd_Binario, 0, bits_of({1, 3, 20}), 10)},
        GoodCase{"pattern_grouped", "outputs/set", "1010 00000000 00000001",
                 frame_of(Cmd_Binario, 0, bits_of({1, 3, 20}), 10)},
        GoodCase{"list", "outputs/set", "2,5-7",
                 frame_of(Cmd_Binario, 0, bits_of({2, 5, 6, 7}), 10)},
        GoodCase{"none", "outputs/set", "none", frame_of(Cmd_Binario, 0, bits_of({}), 10)}),
    [](const ::testing::TestParamInfo<GoodCase>& row) { return std::string(row.param.name); });

struct BadCase {
  const char* name;
  std::string subtopic;
  std::string payload;
};

class BadCommands : public ::testing::TestWithParam<BadCase> {};

// All outputs are reported off and the message is not retained, so a refusal can come only from
// the topic or the payload of the row.
TEST_P(BadCommands, MakeNoFrameAndSayWhy) {
  const BadCase& c = GetParam();
  const Parsed<Frame> frame =
      frame_for_message(kPrefix, std::string(kPrefix) + c.subtopic, c.payload, false, PackedBits{});
  ASSERT_TRUE(std::holds_alternative<ParseError>(frame));
  const std::string& message = std::get<ParseError>(frame).message;
  EXPECT_FALSE(message.empty());
  EXPECT_LT(message.size(), 200u) << "a log line, not the payload again";
  // The cast compares the byte's value from 0 to 255, whether or not plain char is signed on the
  // platform. A line feed in the message would fail here, as it would split the log entry in two.
  for (const char ch : message) {
    EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 && static_cast<unsigned char>(ch) < 0x7F)
        << "only printable text in the log: " << message;
  }
}

// Several rows sit just outside a limit: a pulse of 24 ms against the shortest of 25, and outputs
// 0 and 21 around the range 1 to 20. The set payload has to match exactly, so "on" and "ON" with a
// line end are refused. The last rows use a state topic, an unknown verb and the availability
// topic, none of which is a command even with a plausible payload.
INSTANTIATE_TEST_SUITE_P(
    Table, BadCommands,
    ::testing::Values(
        BadCase{"set_empty", "output/3/set", ""}, BadCase{"set_lower_case", "output/3/set", "on"},
        BadCase{"set_digit", "output/3/set", "2"},
        BadCase{"set_with_line_end", "output/3/set", "ON\n"},
        BadCase{"set_10_kb", "output/3/set", std::string(10240, 'O')},
        BadCase{"set_invalid_utf8", "output/3/set", "\xC3\x28\xFF"},
        BadCase{"pulse_negative", "output/7/pulse", "-1"},
        BadCase{"pulse_too_long", "output/7/pulse", "99999"},
        BadCase{"pulse_too_short", "output/7/pulse", "24"},
        BadCase{"pulse_empty", "output/7/pulse", ""},
        BadCase{"pulse_not_a_number", "output/7/pulse", "PRESS"},
        BadCase{"pattern_short", "outputs/set", "1010"},
        BadCase{"pattern_invalid_utf8", "outputs/set", "\xFF\xFE"},
        BadCase{"pattern_10_kb", "outputs/set", std::string(10240, '1')},
        BadCase{"pattern_empty", "outputs/set", ""}, BadCase{"output_0", "output/0/set", "ON"},
        BadCase{"output_21", "output/21/set", "ON"},
        BadCase{"output_not_a_number", "output/x/set", "ON"},
        BadCase{"state_topic", "output/3", "ON"}, BadCase{"unknown_verb", "output/3/toggle", "ON"},
        BadCase{"availability", "availability", "online"}),
    [](const ::testing::TestParamInfo<BadCase>& row) { return std::string(row.param.name); });

// Topic and payload are those of the good "on" row, so the flag alone causes the refusal. A broker
// hands a retained message to every new subscription, so an old ON would otherwise switch the
// output again at each reconnection.
TEST(CommandMessages, RetainedOnesAreNeverObeyed) {
  const Parsed<Frame> frame =
      frame_for_message(kPrefix, "kelvra/COM6/output/3/set", "ON", true, PackedBits{});
  ASSERT_TRUE(std::holds_alternative<ParseError>(frame));
  EXPECT_NE(std::get<ParseError>(frame).message.find("retained"), std::string::npos);
}

TEST(CommandMessages, AnotherModulesTopicsAreNotOurs) {
  EXPECT_TRUE(std::holds_alternative<ParseError>(
      frame_for_message(kPrefix, "kelvra/COM7/output/3/set", "ON", false, PackedBits{})));
}

// Byte 0x28 is "(" and stays as it is, while 0xC3 and the line feed become hex escapes. The
// backslash is escaped too, although it is printable, so that an escape in the log cannot be
// mistaken for text that was received. Long input is cut to 40 characters plus three dots.
TEST(Printable, KeepsAsciiAndShowsOtherBytes) {
  EXPECT_EQ(printable("ON"), "ON");
  EXPECT_EQ(printable("\xC3\x28\n\\"), "\\xC3(\\x0A\\x5C");
  EXPECT_EQ(printable(std::string(100, 'a')), std::string(40, 'a') + "...");
}

}  // namespace
}  // namespace kelvra::mqtt
