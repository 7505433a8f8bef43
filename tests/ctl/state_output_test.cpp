#include "ctl/state_output.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelvra::ctl {
namespace {

ModuleState state_with(std::initializer_list<int> inputs, std::initializer_list<int> outputs) {
  ModuleState state;
  for (const int n : inputs) state.inputs[n] = 1;
  for (const int n : outputs) state.outputs[n] = 1;
  return state;
}

constexpr const char* kNoneOn =
    "[false,false,false,false,false,false,false,false,false,false,"
    "false,false,false,false,false,false,false,false,false,false]";

TEST(StateOutput, TextShowsDigitsPointOneFirstAndTheListOfActivePoints) {
  EXPECT_EQ(state_text(state_with({3}, {1, 2, 3, 4, 7, 20})),
            "inputs:  00100 00000 00000 00000  active: 3\n"
            "outputs: 11110 01000 00000 00001  on: 1-4,7,20\n");
  EXPECT_EQ(state_text(state_with({}, {})),
            "inputs:  00000 00000 00000 00000  active: none\n"
            "outputs: 00000 00000 00000 00000  on: none\n");
}

TEST(StateOutput, JsonHoldsTwentyBooleansEachPointOneFirst) {
  EXPECT_EQ(state_json(state_with({}, {})),
            std::string("{\"inputs\":") + kNoneOn + ",\"outputs\":" + kNoneOn + "}\n");
  const std::string json = state_json(state_with({1}, {20}));
  EXPECT_EQ(json.rfind("{\"inputs\":[true,false,", 0), 0u) << json;
  EXPECT_NE(json.find(",false,true]}\n"), std::string::npos) << json;
}

TEST(StateOutput, WatchLinesCarryTimeAndWhatChanged) {
  setenv("TZ", "UTC", 1);
  tzset();
  const auto time =
      std::chrono::system_clock::time_point(std::chrono::milliseconds(1'781'000'000'123));
  EXPECT_EQ(timestamp(time), "2026-06-09T10:13:20.123+00:00");
  const ModuleState before = state_with({}, {1});
  const ModuleState after = state_with({3}, {});
  EXPECT_EQ(watch_text(time, before, nullptr),
            "2026-06-09T10:13:20.123+00:00  inputs: 00000 00000 00000 00000"
            "  outputs: 10000 00000 00000 00000\n");
  EXPECT_EQ(watch_text(time, after, &before),
            "2026-06-09T10:13:20.123+00:00  inputs: 00100 00000 00000 00000"
            "  outputs: 00000 00000 00000 00000  (input 3 on, output 1 off)\n");
  EXPECT_EQ(
      watch_json(time, before).rfind("{\"time\":\"2026-06-09T10:13:20.123+00:00\",\"inputs\":[", 0),
      0u);
}

TEST(StateOutput, JsonStringsEscapeWhatJsonForbids) {
  EXPECT_EQ(json_string("plain"), "\"plain\"");
  EXPECT_EQ(json_string("a\"b\\c\nd\te"), "\"a\\\"b\\\\c\\nd\\te\"");
  EXPECT_EQ(json_string(std::string("\x01\x1f\x7f", 3)), "\"\\u0001\\u001f\\u007f\"");
  EXPECT_EQ(json_string("Ação"), "\"Ação\"");
}

}  // namespace
}  // namespace kelvra::ctl
