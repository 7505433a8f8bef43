#include "ctl/module_commands.hpp"

#include <gtest/gtest.h>

#include "protocol/command_frame.hpp"
#include "tests/support/scripted_module.hpp"

namespace kelvra::ctl {
namespace {

using serial::ExchangeEnd;
using serial::Exchanger;
using testing::Answer;
using testing::bits_of;
using testing::damaged_reply;
using testing::good_reply;
using testing::ScriptedModule;
using testing::silence;

Frame command(Comando code, int output, const PackedBits& outputs, int pulse = 10) {
  std::uint32_t crc = 0;
  return Monta_Comando(code, output, outputs, pulse, crc);
}

Invocation call_of(CommandName name, std::vector<int> outputs = {}) {
  Invocation call;
  call.command = name;
  call.outputs = std::move(outputs);
  return call;
}

TEST(ModuleCommands, APulseIsNeverSentTwiceALostReplyIsFollowedByAStatusRequest) {
  for (const Answer& lost : {silence(), damaged_reply({}, {})}) {
    ScriptedModule module;
    module.answers = {lost, silence(), good_reply({}, bits_of({3}))};
    Exchanger exchanger(module, {});
    Invocation call = call_of(CommandName::Pulse, {3});
    call.pulse = PulseTime{4, 100};
    const CommandOutcome outcome = run_module_command(call, exchanger, "ttyUSB0");
    ASSERT_EQ(outcome.end, ExchangeEnd::Reply);
    ASSERT_EQ(module.written.size(), 3u);
    EXPECT_EQ(module.written[0], command(Cmd_Pulsar, 3, bits_of({3}), 4));
    EXPECT_EQ(module.written[1][0], Cmd_Atualizar);
    EXPECT_EQ(module.written[2][0], Cmd_Atualizar);
    EXPECT_EQ(outcome.state.outputs[3], 1);
    ASSERT_EQ(outcome.notes.size(), 1u);
    EXPECT_NE(outcome.notes[0].find("not sent again"), std::string::npos);
  }
}

TEST(ModuleCommands, SeveralOutputsSwitchTogetherInOneFrameOverWhatTheModuleReported) {
  for (const bool on : {true, false}) {
    ScriptedModule module;
    const PackedBits before = on ? bits_of({9}) : bits_of({3, 5, 9});
    const PackedBits after = on ? bits_of({3, 5, 9}) : bits_of({9});
    module.answers = {good_reply({}, before), good_reply({}, after)};
    Exchanger exchanger(module, {});
    const CommandOutcome outcome = run_module_command(
        call_of(on ? CommandName::On : CommandName::Off, {3, 5}), exchanger, "ttyUSB0");
    ASSERT_EQ(outcome.end, ExchangeEnd::Reply);
    ASSERT_EQ(module.written.size(), 2u);
    EXPECT_EQ(module.written[0], command(Cmd_Atualizar, 0, {}));
    // Output 9, which the status reply reported on, stays as it is.
    EXPECT_EQ(module.written[1], command(Cmd_Binario, 0, after));
    // The state printed is the one reported, not the one asked for.
    EXPECT_EQ(outcome.state.outputs[9], 1);
  }
}

TEST(ModuleCommands, SeveralPulsesGoOneFrameEachCarryingWhatTheModuleReported) {
  ScriptedModule module;
  module.answers = {good_reply({}, bits_of({3, 9})), good_reply({}, bits_of({3, 5, 9}))};
  Exchanger exchanger(module, {});
  Invocation call = call_of(CommandName::Pulse, {3, 5});
  call.pulse = PulseTime{4, 100};
  const CommandOutcome outcome = run_module_command(call, exchanger, "ttyUSB0");
  ASSERT_EQ(outcome.end, ExchangeEnd::Reply);
  ASSERT_EQ(module.written.size(), 2u);
  EXPECT_EQ(module.written[0], command(Cmd_Pulsar, 3, bits_of({3}), 4));
  EXPECT_EQ(module.written[1], command(Cmd_Pulsar, 5, bits_of({3, 5, 9}), 4));
}

TEST(ModuleCommands, FramesOfEachCommand) {
  struct Row {
    Invocation call;
    Frame frame;
  };
  Invocation off = call_of(CommandName::Off, {20});
  Invocation all_on = call_of(CommandName::All);
  all_on.all_on = true;
  Invocation set = call_of(CommandName::Set);
  set.pattern = bits_of({1, 3, 20});
  const std::vector<Row> rows{
      {call_of(CommandName::Status), command(Cmd_Atualizar, 0, {})},
      {off, command(Cmd_Desliga, 20, {})},
      {all_on, command(Cmd_Liga_Todos, 0, {})},
      {call_of(CommandName::All), command(Cmd_Desliga_Todos, 0, {})},
      {set, command(Cmd_Binario, 0, bits_of({1, 3, 20}))},
  };
  for (const Row& row : rows) {
    ScriptedModule module;
    module.answers = {good_reply({}, {})};
    Exchanger exchanger(module, {});
    EXPECT_EQ(run_module_command(row.call, exchanger, "ttyUSB0").end, ExchangeEnd::Reply);
    ASSERT_EQ(module.written.size(), 1u);
    EXPECT_EQ(module.written[0], row.frame);
  }
}

TEST(ModuleCommands, AFailurePartWayKeepsTheLastReportedStateAndNamesTheStep) {
  ScriptedModule module;
  module.answers = {good_reply({}, bits_of({7})), silence(), silence(), silence()};
  Exchanger exchanger(module, {});
  const CommandOutcome outcome =
      run_module_command(call_of(CommandName::On, {1, 2, 3}), exchanger, "ttyUSB0");
  EXPECT_EQ(outcome.end, ExchangeEnd::NoAnswer);
  EXPECT_EQ(module.written.size(), 4u);  // the status request once, the set frame three times
  EXPECT_TRUE(outcome.reported);
  EXPECT_EQ(outcome.state.outputs[7], 1);
  EXPECT_EQ(outcome.failed_step, "switching outputs 1-3 on");
  EXPECT_EQ(outcome.failure,
            "the module on ttyUSB0 did not answer switching outputs 1-3 on (3 attempts)");
}

}  // namespace
}  // namespace kelvra::ctl
