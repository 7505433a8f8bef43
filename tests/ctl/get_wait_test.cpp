// get, wait and the ends of watch against the simulated module, its inputs changed from its
// console.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/ctl/ctl_process.hpp"
#include "tests/ctl/simulated_module.hpp"

namespace kelvra::ctl {
namespace {

using namespace std::chrono_literals;
using testing::CtlProcess;
using testing::CtlResult;
using testing::Module;
using testing::run_ctl;
using testing::with_port;

// Sets input 3 and returns once a status request that the module received after the change has
// been answered, so that the program has seen it (its log may lag: two requests are awaited).
void set_input_3_seen(Module& module, int active) {
  module.command("in 3 " + std::to_string(active));
  // Two further requests are needed because the first one counted may have been sent before the
  // change. A failed assertion here leaves only this helper, and the calling test goes on.
  ASSERT_TRUE(module.await_received(10, module.received(10) + 2));
}

// A JSON line of the program with its port (the module's) and time (present) taken out.
nlohmann::ordered_json without_stamp(const std::string& line, const Module& module) {
  // ordered_json keeps the order of the keys and compares it too, so the points must also come in
  // the order asked for.
  nlohmann::ordered_json object = nlohmann::ordered_json::parse(line);
  EXPECT_EQ(object["port"], module.port);
  EXPECT_TRUE(object["time"].is_string());
  object.erase("port");
  object.erase("time");
  return object;
}

// The change the program ends at, which no later request follows.
void set_input_3_last(Module& module, int active) {
  module.command("in 3 " + std::to_string(active));
}

TEST(GetCommand, PrintsEachPointInTheOrderAskedFromOneStatusRequest) {
  Module module({"-v"});
  module.command("in 3 1");
  module.command("in 20 1");
  ASSERT_EQ(run_ctl(with_port(module, {"on", "5,7"})).status, 0);
  // Taken after the setup, so that the requests of the `on` command are not counted with those of
  // the rows.
  const int requests_before = module.received(10);
  struct Row {
    std::vector<std::string> points;
    const char* text;
    const char* json;
  };
  const std::vector<Row> rows{
      {{"in3"}, "1\n", R"({"points":{"in3":true}})"},
      {{"in4", "in3", "out5", "out6", "in20", "out7"},
       "0\n1\n1\n0\n1\n1\n",
       R"({"points":{"in4":false,"in3":true,"out5":true,"out6":false,"in20":true,"out7":true}})"},
      // Asked twice: printed twice, but a JSON object names it once.
      {{"out5", "out5"}, "1\n1\n", R"({"points":{"out5":true}})"},
  };
  int runs = 0;
  for (const Row& row : rows) {
    std::vector<std::string> args{"get"};
    args.insert(args.end(), row.points.begin(), row.points.end());
    const CtlResult text = run_ctl(with_port(module, args));
    EXPECT_EQ(text.status, 0) << text.errors;
    EXPECT_EQ(text.output, row.text);
    args.push_back("--json");
    const CtlResult json = run_ctl(with_port(module, args));
    EXPECT_EQ(json.status, 0) << json.errors;
    EXPECT_EQ(without_stamp(json.output, module), nlohmann::ordered_json::parse(row.json));
    runs += 2;
  }
  // The log may lag, so the expected number is awaited first; the exact comparison then catches
  // any request beyond one a run, six for the three rows.
  EXPECT_TRUE(module.await_received(10, requests_before + runs));
  EXPECT_EQ(module.received(10), requests_before + runs);  // one request a run
  // Output 1 stands leftmost: after four zeros the second group starts at output 5, so its 1s are
  // outputs 5 and 7.
  EXPECT_EQ(module.outputs(), "0000 10100000 00000000");   // nothing switched
}

// One run of `wait` on input 3. `events` holds the words it must print, in order, and `status` is
// 0 when the count was reached or 7 when the time ran out first.
struct WaitRow {
  const char* name;
  std::vector<std::string> options;
  int input_before;          // input 3 when the wait starts
  std::vector<int> changes;  // input 3 set to each in turn, each seen by the program
  std::vector<std::string> events;
  int status;
};

class WaitCommand : public ::testing::TestWithParam<WaitRow> {};

TEST_P(WaitCommand, EndsAtTheEventsAskedFor) {
  const WaitRow& row = GetParam();
  Module module({"-v"});
  module.command("in 3 " + std::to_string(row.input_before));
  std::vector<std::string> args{"wait", "in3", "--interval", "20"};
  args.insert(args.end(), row.options.begin(), row.options.end());
  CtlProcess wait(with_port(module, args));
  // The program must have asked for the state once before the input changes; otherwise the changed
  // value could be its starting point and no edge would be seen.
  ASSERT_TRUE(module.await_received(10, 1)) << wait.errors();
  for (std::size_t i = 0; i < row.changes.size(); ++i) {
    // Each change but the last must be seen before the next one, or a pulse shorter than the
    // polling interval would go unnoticed. The last may end the program, so no further requests
    // can be awaited.
    if (i + 1 < row.changes.size()) {
      set_input_3_seen(module, row.changes[i]);
    } else {
      set_input_3_last(module, row.changes[i]);
    }
  }
  ASSERT_EQ(wait.wait_exit(), row.status) << wait.errors();

  std::vector<std::string> events;
  const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d  in3 (\w+))");
  std::smatch match;
  std::string output = wait.output();
  while (std::regex_search(output, match, line)) {
    // The word is copied before `output` is replaced, because `match` points into that string.
    events.push_back(match[1]);
    output = match.suffix();
  }
  EXPECT_EQ(events, row.events) << wait.output();
  // Running out of time is explained on standard error; a wait that succeeds leaves it empty.
  if (row.status == 7) {
    EXPECT_NE(wait.errors().find("no "), std::string::npos) << wait.errors();
  } else {
    EXPECT_EQ(wait.errors(), "");
  }
}

// An edge needs a change, a level does not. rising_not_falling starts at 1, passes over the fall
// to 0 and ends at the return to 1, while edge_never_comes starts at 1, stays there and times out.
// level_counted counts the high it starts with, then needs a low before the second high counts.
// fewer_than_counted prints its one event and still ends with 7. The row names become test names,
// so they use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, WaitCommand,
    ::testing::Values(
        WaitRow{"rising", {"--edge", "rising"}, 0, {1}, {"rising"}, 0},
        WaitRow{"rising_not_falling", {"--edge", "rising"}, 1, {0, 1}, {"rising"}, 0},
        WaitRow{"falling", {"--edge", "falling"}, 1, {0}, {"falling"}, 0},
        WaitRow{"either_by_default", {}, 1, {0}, {"falling"}, 0},
        WaitRow{"both_counted",
                {"--edge", "both", "--count", "3"},
                0,
                {1, 0, 1},
                {"rising", "falling", "rising"},
                0},
        WaitRow{"rising_counted",
                {"--edge=rising", "--count=2"},
                0,
                {1, 0, 1},
                {"rising", "rising"},
                0},
        WaitRow{"level_already_there", {"--level", "high"}, 1, {}, {"high"}, 0},
        WaitRow{"level_reached", {"--level", "low"}, 1, {0}, {"low"}, 0},
        WaitRow{
            "level_counted", {"--level", "high", "--count", "2"}, 1, {0, 1}, {"high", "high"}, 0},
        WaitRow{"edge_never_comes", {"--edge", "rising", "--for", "300ms"}, 1, {}, {}, 7},
        WaitRow{"level_not_there", {"--level", "high", "--for", "1"}, 0, {}, {}, 7},
        WaitRow{"fewer_than_counted",
                {"--edge", "rising", "--count", "2", "--for", "3s"},
                0,
                {1},
                {"rising"},
                7}),
    [](const ::testing::TestParamInfo<WaitRow>& row) { return std::string(row.param.name); });

TEST(WaitCommand, PrintsJsonEventsAndNothingWhenQuiet) {
  Module module({"-v"});
  CtlProcess json(with_port(module, {"wait", "in3", "--interval", "20", "--json"}));
  ASSERT_TRUE(module.await_received(10, 1));
  set_input_3_last(module, 1);
  ASSERT_EQ(json.wait_exit(), 0) << json.errors();
  const std::regex event(
      R"(\{"port":"[^"]+","time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d","point":"in3","event":"rising"\}\n)");
  // regex_match must cover the whole output, so exactly one event line is allowed.
  EXPECT_TRUE(std::regex_match(json.output(), event)) << json.output();

  // Input 3 is still on from the first part, so the high level is met at once and the low level
  // below is never reached.
  const CtlResult quiet = run_ctl(with_port(module, {"wait", "in3", "--level", "high", "-q"}));
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.output, "");
  const CtlResult timed_out =
      run_ctl(with_port(module, {"wait", "in3", "--level", "low", "-q", "--for", "100ms"}));
  EXPECT_EQ(timed_out.status, 7);
  // With -q even the explanation of the timeout is left out; only the status tells.
  EXPECT_EQ(timed_out.output + timed_out.errors, "");
}

TEST(WatchEnds, AfterItsCountOfChanges) {
  Module module({"-v"});
  CtlProcess watch(with_port(module, {"watch", "--interval", "20", "--count", "2"}));
  ASSERT_TRUE(watch.output_line()) << watch.errors();  // the start is no change
  set_input_3_seen(module, 1);
  ASSERT_TRUE(watch.output_line()) << watch.errors();
  // One change of the two has been counted, so the program must still be running.
  EXPECT_FALSE(watch.wait_exit(100ms));
  set_input_3_last(module, 0);
  EXPECT_EQ(watch.wait_exit(), 0) << watch.errors();
  EXPECT_NE(watch.output().find("(input 3 off)"), std::string::npos) << watch.output();
}

// A change late in the idle time starts it again: the watch then outlives the first idle time. The
// change is made 800 ms into the 1500 ms; when a busy machine holds this test back past the idle
// time, the watch ends first and the case is tried again.
TEST(WatchEnds, WhenNothingChangedForItsIdleTime) {
  bool changed_in_time = false;
  for (int attempt = 0; attempt < 5 && !changed_in_time; ++attempt) {
    Module module({"-v"});
    CtlProcess watch(with_port(module, {"watch", "--interval", "20", "--idle-timeout", "1500ms"}));
    ASSERT_TRUE(watch.output_line()) << watch.errors();
    std::this_thread::sleep_for(800ms);
    // Taken before the change, so that however late this test sees the watch's line, the watch
    // can only have started its idle time again after it.
    const auto changed = std::chrono::steady_clock::now();
    set_input_3_seen(module, 1);
    if (!watch.output_line()) {
      EXPECT_EQ(watch.wait_exit(), 7) << watch.errors();
      continue;
    }
    changed_in_time = true;
    EXPECT_EQ(watch.wait_exit(), 7);
    EXPECT_GE(std::chrono::steady_clock::now() - changed, 1000ms);
    EXPECT_NE(watch.errors().find("nothing changed for 1500ms"), std::string::npos)
        << watch.errors();
  }
  EXPECT_TRUE(changed_in_time);
}

}  // namespace
}  // namespace kelvra::ctl
