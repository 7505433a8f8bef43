#include "ctl/state_output.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kelvra::ctl {
namespace {

// Points are indexed by their own number, from 1 to 20; those not listed keep the zero a new
// ModuleState holds.
ModuleState state_with(std::initializer_list<int> inputs, std::initializer_list<int> outputs) {
  ModuleState state;
  for (const int n : inputs) state.inputs[n] = 1;
  for (const int n : outputs) state.outputs[n] = 1;
  return state;
}

constexpr const char* kNoneOn =
    "[false,false,false,false,false,false,false,false,false,false,"
    "false,false,false,false,false,false,false,false,false,false]";

// The digits stand in groups of five, so point 7 is the second digit of the second group. A run of
// neighbours shrinks to a range: 1, 2, 3, 4, 7, 20 becomes 1-4,7,20.
TEST(StateOutput, TextShowsDigitsPointOneFirstAndTheListOfActivePoints) {
  EXPECT_EQ(state_text(state_with({3}, {1, 2, 3, 4, 7, 20})),
            "inputs:  00100 00000 00000 00000  active: 3\n"
            "outputs: 11110 01000 00000 00001  on: 1-4,7,20\n");
  EXPECT_EQ(state_text(state_with({}, {})),
            "inputs:  00000 00000 00000 00000  active: none\n"
            "outputs: 00000 00000 00000 00000  on: none\n");
}

// 2026-06-09T10:13:20.123 UTC, shown in UTC.
std::chrono::system_clock::time_point utc_time() {
  setenv("TZ", "UTC", 1);
  // Makes the C library take up the changed TZ; the +00:00 in the expected stamps depends on it.
  tzset();
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(1'781'000'000'123));
}

TEST(StateOutput, JsonCarriesPortAndTimeFirstThenTwentyBooleansEachPointOneFirst) {
  const auto time = utc_time();
  EXPECT_EQ(state_json({"/dev/ttyUSB0", time, false}, state_with({}, {})),
            std::string("{\"port\":\"/dev/ttyUSB0\",\"time\":\"2026-06-09T10:13:20.123+00:00\","
                        "\"inputs\":") +
                kNoneOn + ",\"outputs\":" + kNoneOn + "}\n");
  const std::string json = state_json({std::nullopt, time, false}, state_with({1}, {20}), "step");
  // A search from position 0 backwards can match only at the start, so a result of 0 means the
  // text begins with this.
  EXPECT_EQ(json.rfind("{\"port\":null,\"time\":\"2026-06-09T10:13:20.123+00:00\",\"inputs\":"
                       "[true,false,",
                       0),
            0u)
      << json;
  // Output 20 closes its array as true, and the failed step follows as the last key.
  EXPECT_NE(json.find(",false,true],\"failed\":\"step\"}\n"), std::string::npos) << json;
}

TEST(StateOutput, PrettyJsonIsTheSameObjectIndented) {
  const JsonStamp line{"tcp://panel:2001", utc_time(), false};
  JsonStamp pretty = line;
  pretty.pretty = true;
  const ModuleState state = state_with({2}, {19});
  const std::string indented = state_json(pretty, state, "the status request");
  EXPECT_EQ(indented.rfind("{\n  \"port\": \"tcp://panel:2001\",\n  \"time\": ", 0), 0u)
      << indented;
  // Parsing below drops white space, so the indentation and the final newline need checks of their
  // own.
  EXPECT_EQ(indented.back(), '\n');
  EXPECT_EQ(JsonObject::parse(indented),
            JsonObject::parse(state_json(line, state, "the status request")));
}

TEST(StateOutput, JsonIsValidUtf8WhateverTheTextHolds) {
  const std::string product = "\x1b]0;title\x07 \xff caf\xc3\xa9";
  const std::string text = json_text({std::nullopt, utc_time(), false}, {{"product", product}});
  EXPECT_NE(text.find("\\u001b]0;title\\u0007"), std::string::npos) << text;
  // The parser refuses text that is no UTF-8: it takes this, with the bad byte replaced.
  const JsonObject parsed = JsonObject::parse(text);
  // The lone byte ff comes back as U+FFFD (ef bf bd), while the escapes and the valid two-byte é
  // survive the round trip.
  EXPECT_EQ(parsed["product"], "\x1b]0;title\x07 \xef\xbf\xbd caf\xc3\xa9");
}

TEST(StateOutput, WatchLinesCarryTimeAndWhatChanged) {
  const auto time = utc_time();
  EXPECT_EQ(timestamp(time), "2026-06-09T10:13:20.123+00:00");
  const ModuleState before = state_with({}, {1});
  const ModuleState after = state_with({3}, {});
  // Without an earlier state there is nothing to compare, so the line ends after the digits; with
  // one, the changes follow in brackets, inputs before outputs.
  EXPECT_EQ(watch_text(time, before, nullptr),
            "2026-06-09T10:13:20.123+00:00  inputs: 00000 00000 00000 00000"
            "  outputs: 10000 00000 00000 00000\n");
  EXPECT_EQ(watch_text(time, after, &before),
            "2026-06-09T10:13:20.123+00:00  inputs: 00100 00000 00000 00000"
            "  outputs: 00000 00000 00000 00000  (input 3 on, output 1 off)\n");
}

struct TerminalCase {
  const char* name;
  std::string text;
  std::string shown;
  bool keep_newlines = false;
};

TEST(StateOutput, TextFromTheSystemReachesTheTerminalWithItsControlsEscaped) {
  // Valid UTF-8 passes unchanged, ESC becomes \e, and other controls or malformed bytes become \x
  // with two hex digits for each byte. Some literals are split because a hex escape takes in every
  // hex digit after it: "\xffb" would be read as one escape. The NUL row gives its length, since a
  // plain literal would end at the zero.
  const std::vector<TerminalCase> cases{
      {"plain", "FT232R USB UART", "FT232R USB UART"},
      {"accents", "Ação", "Ação"},
      {"three and four bytes", "\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80"},
      {"window title and bell", "\x1b]0;title\x07", "\\e]0;title\\x07"},
      {"colour", "\x1b[31mred", "\\e[31mred"},
      {"no UTF-8",
       "a\xff"
       "b",
       "a\\xffb"},
      {"cut-off sequence", "\xc3", "\\xc3"},
      {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
      {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"control of the second set",
       "\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},
      {"delete", "\x7f", "\\x7f"},
      {"tab and carriage return", "a\tb\rc", "a\\x09b\\x0dc"},
      {"newline in a name", "a\nb", "a\\x0ab"},
      {"newline in a message", "a\nb\x1b", "a\nb\\e", true},
      {"NUL", std::string("a\0b", 3), "a\\x00b"},
  };
  for (const TerminalCase& c : cases) {
    EXPECT_EQ(terminal_text(c.text, c.keep_newlines), c.shown) << c.name;
  }
}

}  // namespace
}  // namespace kelvra::ctl
