// kelvra-ctl for logs and round trips against the simulated module: `watch --events` prints a line
// for each point that changed, and `set` takes back the outputs that `status --json` printed; and
// what a silent module's message tells.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "posix/scratch_folder.hpp"
#include "tests/ctl/ctl_process.hpp"
#include "tests/ctl/simulated_module.hpp"

namespace kelvra::ctl {
namespace {

using testing::CtlProcess;
using testing::CtlResult;
using testing::Module;
using testing::run_ctl;
using testing::with_port;

// Waits until the module has answered two more status requests of `watch`, so that it has seen
// the module's state as it is now.
void await_polls(Module& module, CtlProcess& watch) {
  ASSERT_TRUE(module.await_received(10, module.received(10) + 2)) << watch.errors();
}

TEST(WatchEvents, ALinePerChangedPointAndNoneAtTheStart) {
  Module module({"-v"});
  module.command("in 7 1");
  CtlProcess watch(with_port(module, {"watch", "--events", "--interval", "20", "--count", "3"}));
  await_polls(module, watch);
  module.command("in 3 1");
  const auto first = watch.output_line();
  ASSERT_TRUE(first) << watch.errors();
  const std::regex stamped(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d  in3 on)");
  EXPECT_TRUE(std::regex_match(*first, stamped)) << *first;
  // Input 7, already active at the start, is no event.
  module.command("in 3 0");
  EXPECT_EQ(watch.output_line().value_or("").substr(31), "in3 off") << watch.errors();
  module.command("in 20 1");
  EXPECT_EQ(watch.output_line().value_or("").substr(31), "in20 on") << watch.errors();
  EXPECT_EQ(watch.wait_exit(), 0) << watch.errors();
  EXPECT_EQ(watch.output().find("in7"), std::string::npos) << watch.output();
}

TEST(WatchEvents, AsJsonEachEventIsAnObjectOfItsPointAndValue) {
  Module module({"-v"});
  module.command("in 3 1");
  CtlProcess watch(
      with_port(module, {"watch", "--events", "--json", "--interval", "20", "--count", "1"}));
  await_polls(module, watch);
  module.command("in 3 0");
  const auto line = watch.output_line();
  ASSERT_TRUE(line) << watch.errors();
  nlohmann::ordered_json event = nlohmann::ordered_json::parse(*line);
  EXPECT_EQ(event["port"], module.port);
  EXPECT_TRUE(event["time"].is_string());
  event.erase("port");
  event.erase("time");
  EXPECT_EQ(event, nlohmann::ordered_json::parse(R"({"point":"in3","value":false})"));
  EXPECT_EQ(watch.wait_exit(), 0) << watch.errors();
}

TEST(SetFromStatus, AStateSavedByStatusIsSetAgainFromStandardInputOrAnArgument) {
  Module module;
  const posix::ScratchFolder folder;
  const std::string saved = (folder.path() / "saved.json").string();
  ASSERT_EQ(run_ctl(with_port(module, {"on", "1,3", "5-8", "20"})).status, 0);
  const CtlResult status = run_ctl(with_port(module, {"status", "--json=pretty"}));
  ASSERT_EQ(status.status, 0) << status.errors;
  std::ofstream(saved) << status.output;
  const std::string wanted = module.outputs();

  ASSERT_EQ(run_ctl(with_port(module, {"all", "off"})).status, 0);
  const CtlResult from_input = run_ctl(with_port(module, {"set", "-"}), {}, {}, saved);
  EXPECT_EQ(from_input.status, 0) << from_input.errors;
  EXPECT_EQ(module.outputs(), wanted);

  ASSERT_EQ(run_ctl(with_port(module, {"all", "off"})).status, 0);
  const std::string outputs = nlohmann::json::parse(status.output)["outputs"].dump();
  const CtlResult from_argument = run_ctl(with_port(module, {"set", outputs}));
  EXPECT_EQ(from_argument.status, 0) << from_argument.errors;
  EXPECT_EQ(module.outputs(), wanted);
  EXPECT_EQ(from_argument.output, run_ctl(with_port(module, {"status"})).output);
}

TEST(SetFromStatus, TextThatHoldsNoOutputsIsAUsageErrorAndSendsNothing) {
  Module module({"-v"});
  const posix::ScratchFolder folder;
  struct Row {
    const char* content;  // standard input
    const char* says;
  };
  const std::vector<Row> rows{
      {"", "standard input is empty"},
      {"{\"inputs\":[]}", "standard input holds a JSON object without \"outputs\""},
      {"[true,false]", "standard input: the outputs must be an array of twenty true or false"},
      {"{\"outputs\":[true,false,", "standard input is no JSON text"},
      {"[1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,\"on\"]", "output 20 is \"on\", not true or false"},
  };
  const std::string input = (folder.path() / "input").string();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.content);
    std::ofstream(input) << row.content;
    const CtlResult result = run_ctl(with_port(module, {"set", "-"}), {}, {}, input);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.errors.find(row.says), std::string::npos) << result.errors;
  }
  const CtlResult argument = run_ctl(with_port(module, {"set", "[true]"}));
  EXPECT_EQ(argument.status, 2);
  EXPECT_NE(argument.errors.find("the argument: the outputs must be"), std::string::npos)
      << argument.errors;
  EXPECT_EQ(module.received(15), 0) << "no set command reached the module";
}

// A module that stays silent is no fault of the command line: the message says what to check.
TEST(SilentModule, TheMessageSaysWhatToCheck) {
  Module module({"--silence-after", "0"});
  const CtlResult result = run_ctl(with_port(module, {"status", "--timeout", "50"}));
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.errors.find("(3 attempts). Check that the module has power (12 V DC), that its "
                               "cable is in, and that " +
                               module.port + " is the module's port ('kelvra-ctl ports' lists"),
            std::string::npos)
      << result.errors;
}

}  // namespace
}  // namespace kelvra::ctl
