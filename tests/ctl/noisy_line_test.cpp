/*
 * Runs status, switching and pulse commands against a simulated module whose replies are disturbed
 * in a chosen way, and expects each command to succeed. One module serves a whole run, so its
 * outputs carry over from step to step. After each switching command the simulator itself is asked
 * for its outputs, so the check does not rest on what the program reports.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ctl/ctl_process.hpp"
#include "tests/ctl/simulated_module.hpp"

namespace kelvra::ctl {
namespace {

using testing::CtlResult;
using testing::Module;
using testing::run_ctl;
using testing::with_port;

struct NoisyLine {
  const char* name;
  std::vector<std::string> faults;  // the simulator's options
};

class OnANoisyLine : public ::testing::TestWithParam<NoisyLine> {};

// Stray bytes behind each reply, replies sent in two pieces and damaged replies: the reply is found
// wherever it starts, the line is drained before each command, and every command succeeds.
TEST_P(OnANoisyLine, EveryCommandSucceeds) {
  Module module(GetParam().faults);
  // Repeated so that a fault striking only every second or third reply is met several times.
  for (int i = 0; i < 10; ++i) {
    const CtlResult status = run_ctl(with_port(module, {"status"}));
    ASSERT_EQ(status.status, 0) << "status " << i << ": " << status.errors;
    EXPECT_NE(status.output.find("outputs: 00000 00000 00000 00000"), std::string::npos);
  }
  struct Step {
    std::vector<std::string> args;
    // Output 1 is the leftmost digit, in groups of 4, 8 and 8. The steps build on each other: "set
    // 1,3,5" follows a state with 1 and 20 on, and must switch 20 off as well.
    const char* module_outputs;  // as the simulator shows them
  };
  const std::vector<Step> steps{
      {{"on", "1-20"}, "1111 11111111 11111111"},
      {{"off", "2-19"}, "1000 00000000 00000001"},
      {{"set", "1,3,5"}, "1010 10000000 00000000"},
      {{"all", "on"}, "1111 11111111 11111111"},
      {{"all", "off"}, "0000 00000000 00000000"},
      {{"on", "7", "9", "--json"}, "0000 00101000 00000000"},
  };
  for (const Step& step : steps) {
    const CtlResult result = run_ctl(with_port(module, step.args));
    EXPECT_EQ(result.status, 0) << step.args[0] << " " << step.args[1] << ": " << result.errors;
    EXPECT_EQ(module.outputs(), step.module_outputs) << step.args[0] << " " << step.args[1];
  }
  // The pulse is long enough for output 4 to be still on when the simulator is asked; 7 and 9 stay
  // on from the last step.
  const CtlResult pulse = run_ctl(with_port(module, {"pulse", "4", "--ms", "2000"}));
  EXPECT_EQ(pulse.status, 0) << pulse.errors;
  EXPECT_EQ(module.outputs(), "0001 00101000 00000000");
}

// The last argument names each test after its row; gtest accepts only letters, digits and
// underscores there, and no name twice.
INSTANTIATE_TEST_SUITE_P(
    Table, OnANoisyLine,
    ::testing::Values(
        NoisyLine{"stray_1", {"--stray", "1"}}, NoisyLine{"stray_2", {"--stray", "2"}},
        NoisyLine{"stray_3", {"--stray", "3"}}, NoisyLine{"stray_4", {"--stray", "4"}},
        NoisyLine{"stray_5", {"--stray", "5"}}, NoisyLine{"split_after_1", {"--split", "1,20"}},
        NoisyLine{"split_after_7", {"--split", "7,60"}},
        NoisyLine{"split_after_13", {"--split", "13,100"}},
        NoisyLine{"every_second_reply_damaged", {"--crc-every", "2"}},
        NoisyLine{"stray_split_and_damaged",
                  {"--stray", "3", "--split", "5,20", "--crc-every", "3"}}),
    [](const ::testing::TestParamInfo<NoisyLine>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace kelvra::ctl
