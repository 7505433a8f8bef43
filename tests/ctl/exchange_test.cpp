/*
 * Runs Exchanger and run_module_command against a scripted module that plays back prepared answers
 * and records every frame written to it. Each test sets up the module first, then lays an
 * Exchanger over it, runs one exchange or command, and compares both the result and the recorded
 * frames. The Exchange tests cover draining, repeats, finding a reply among stray bytes and a lost
 * link. The ModuleCommands tests cover which frames a command turns into and what is reported when
 * one fails.
 */
#include "ctl/exchange.hpp"

#include <gtest/gtest.h>

#include "ctl/module_commands.hpp"
#include "protocol/command_frame.hpp"
#include "tests/ctl/scripted_module.hpp"

namespace kelvra::ctl {
namespace {

using testing::Answer;
using testing::Bytes;
using testing::damaged_reply;
using testing::good_reply;
using testing::hang_up;
using testing::ScriptedModule;
using testing::silence;

// The braces clear the bits first, so outputs or inputs not listed are off.
PackedBits bits_of(std::initializer_list<int> on) {
  PackedBits bits{};
  for (const int n : on) set_packed_bit(bits, n, true);
  return bits;
}

// Builds the frame a test sends or expects. Expected frames are compared whole, so the outputs and
// the pulse have to match as well as the code. The checksum handed back through `crc` is not
// needed here.
Frame command(Comando code, int output, const PackedBits& outputs, int pulse = 10) {
  std::uint32_t crc = 0;
  return Monta_Comando(code, output, outputs, pulse, crc);
}

// Sets only the name and outputs; tests that need a pulse, a pattern or `all_on` fill it in
// afterwards.
Invocation call_of(CommandName name, std::vector<int> outputs = {}) {
  Invocation call;
  call.command = name;
  call.outputs = std::move(outputs);
  return call;
}

TEST(Exchange, AGoodReplyIsDecodedAfterOneSend) {
  ScriptedModule module;
  module.answers = {good_reply(bits_of({3}), bits_of({1}))};
  Exchanger exchanger(module, {});
  const ExchangeResult result = exchanger.exchange(command(Cmd_Atualizar, 0, {}), true);
  ASSERT_EQ(result.end, ExchangeEnd::Reply);
  EXPECT_EQ(result.attempts, 1);
  EXPECT_EQ(result.reply->Entradas[3], 1);
  EXPECT_EQ(result.reply->Saidas[1], 1);
  EXPECT_EQ(module.written.size(), 1u);
}

TEST(Exchange, BytesLeftOnTheLineAreDrainedBeforeTheCommand) {
  ScriptedModule module;
  // A late reply of an earlier exchange, which reports output 5 on: it must not be taken.
  const Frame stale = Monta_Retorno({}, bits_of({5}));
  module.waiting.assign(stale.begin(), stale.end());
  module.waiting.push_back(0x42);
  module.answers = {good_reply({}, bits_of({1}))};
  Exchanger exchanger(module, {});
  const ExchangeResult result = exchanger.exchange(command(Cmd_Atualizar, 0, {}), true);
  ASSERT_EQ(result.end, ExchangeEnd::Reply);
  EXPECT_EQ(result.reply->Saidas[1], 1);
  EXPECT_EQ(result.reply->Saidas[5], 0);
  // The 14 bytes of the stale reply plus the one stray byte.
  EXPECT_EQ(module.drained, 15u);
}

TEST(Exchange, RepeatableCommandsAreSentAgainWhileTheReplyIsMissingOrDamaged) {
  // `attempts` counts sends, at most `retries` + 1. `damaged` counts replies that arrived but
  // could not be used, so silence does not add to it. In retries_run_out one retry allows two
  // sends, which meet the silence and the damaged reply; the good one is never reached, giving
  // NoAnswer, 2 and 1. In hang_up the exchange ends at the second send although a third was
  // allowed.
  struct Row {
    const char* name;
    std::vector<Answer> answers;
    int retries;
    ExchangeEnd end;
    int attempts;
    int damaged;
  };
  const PackedBits none{};
  const Answer good = good_reply(none, bits_of({2}));
  Answer short_reply = good;
  // One byte less than a whole reply, which must count as damaged and not as silence.
  short_reply.bytes.resize(13);
  const std::vector<Row> rows{
      {"damaged_then_good", {damaged_reply(none, none), good}, 2, ExchangeEnd::Reply, 2, 1},
      {"silent_damaged_good",
       {silence(), damaged_reply(none, none), good},
       2,
       ExchangeEnd::Reply,
       3,
       1},
      {"short_then_good", {short_reply, good}, 2, ExchangeEnd::Reply, 2, 1},
      {"retries_run_out",
       {silence(), damaged_reply(none, none), good},
       1,
       ExchangeEnd::NoAnswer,
       2,
       1},
      {"no_retries", {silence(), good}, 0, ExchangeEnd::NoAnswer, 1, 0},
      {"always_silent",
       {silence(), silence(), silence(), silence()},
       2,
       ExchangeEnd::NoAnswer,
       3,
       0},
      {"hang_up", {silence(), hang_up()}, 2, ExchangeEnd::LinkLost, 2, 0},
  };
  for (const Row& row : rows) {
    ScriptedModule module;
    module.answers.assign(row.answers.begin(), row.answers.end());
    Exchanger exchanger(module, {.timeout_ms = 200, .retries = row.retries});
    const Frame sent = command(Cmd_Liga, 2, bits_of({2}));
    const ExchangeResult result = exchanger.exchange(sent, true);
    EXPECT_EQ(result.end, row.end) << row.name;
    EXPECT_EQ(result.attempts, row.attempts) << row.name;
    EXPECT_EQ(result.damaged, row.damaged) << row.name;
    // A repeat must be the same frame, byte for byte.
    for (const Frame& frame : module.written) EXPECT_EQ(frame, sent) << row.name;
  }
}

TEST(Exchange, TheReplyIsFoundWhereverItStartsAmongWhatArrives) {
  // The reader has to find the reply at any offset. A reply cut short puts 9 bytes of a valid
  // start ahead of it, so the good one begins at offset 9; stray_then_damaged puts two stray bytes
  // and the first two of a damaged reply ahead, so it begins at offset 4. Giving up at the first
  // false start would lose a reply that is already there.
  struct Row {
    const char* name;
    Bytes before;  // what arrives ahead of the good reply
    Bytes after;   // and behind it
  };
  const Answer good = good_reply(bits_of({7}), bits_of({2}));
  const Bytes cut_short(good.bytes.begin(), good.bytes.begin() + 9);
  const Bytes damaged = damaged_reply({}, {}).bytes;
  const std::vector<Row> rows{
      {"one_stray_byte", {0x00}, {}},
      {"five_stray_bytes", {0x0E, 0xFF, 0x01, 0x0A, 0x00}, {0x55}},
      {"a_reply_cut_short", cut_short, {}},
      {"a_damaged_reply", damaged, {}},
      {"stray_then_damaged", {0x12, 0x34, damaged[0], damaged[1]}, {}},
  };
  for (const Row& row : rows) {
    ScriptedModule module;
    // A copy, so that the bytes added for one row do not carry over to the next.
    Answer answer = good;
    answer.bytes.insert(answer.bytes.begin(), row.before.begin(), row.before.end());
    answer.bytes.insert(answer.bytes.end(), row.after.begin(), row.after.end());
    module.answers = {answer};
    Exchanger exchanger(module, {});
    const ExchangeResult result = exchanger.exchange(command(Cmd_Liga, 2, bits_of({2})), true);
    ASSERT_EQ(result.end, ExchangeEnd::Reply) << row.name;
    // One attempt shows that the reply was found in the bytes received and not obtained by sending
    // again.
    EXPECT_EQ(result.attempts, 1) << row.name;
    EXPECT_EQ(result.reply->Entradas[7], 1) << row.name;
    EXPECT_EQ(result.reply->Saidas[2], 1) << row.name;
  }
}

TEST(Exchange, AHangUpBeforeTheCommandIsALostLink) {
  ScriptedModule module;
  module.hung_up = true;
  Exchanger exchanger(module, {});
  const ExchangeResult result = exchanger.exchange(command(Cmd_Atualizar, 0, {}), true);
  EXPECT_EQ(result.end, ExchangeEnd::LinkLost);
  EXPECT_EQ(result.error, std::errc::io_error);
  // The hang-up has to be noticed before anything is written.
  EXPECT_TRUE(module.written.empty());
}

TEST(ModuleCommands, APulseIsNeverSentTwiceALostReplyIsFollowedByAStatusRequest) {
  // Repeating a pulse could fire the output twice, so after either kind of lost reply the program
  // asks for the state instead. That request changes nothing and may be repeated: here its first
  // answer is silence, so the frames are one pulse and two status requests.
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
    // Comes from the status reply, the only good answer in the script.
    EXPECT_EQ(outcome.state.outputs[3], 1);
    ASSERT_EQ(outcome.notes.size(), 1u);
    EXPECT_NE(outcome.notes[0].find("not sent again"), std::string::npos);
  }
}

TEST(ModuleCommands, SeveralOutputsSwitchTogetherInOneFrameOverWhatTheModuleReported) {
  // One Cmd_Binario frame sets all outputs at once, so the current state must be read first and
  // merged. Switching 3 and 5 on over {9} gives {3, 5, 9}; switching them off from {3, 5, 9}
  // leaves {9}. Without the status request output 9 would be lost.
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
  // No status request goes first, so the first frame carries output 3 alone. Its reply reports 3
  // and 9 on, and the second frame adds 5 to those, giving {3, 5, 9}.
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

// These commands need a single frame and no status request: one output has its own command, and
// the all and set commands do not depend on the present state. `all_on` left unset means all off.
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
  // The status request succeeds, then all three sends of the switching frame meet silence.
  module.answers = {good_reply({}, bits_of({7})), silence(), silence(), silence()};
  Exchanger exchanger(module, {});
  const CommandOutcome outcome =
      run_module_command(call_of(CommandName::On, {1, 2, 3}), exchanger, "ttyUSB0");
  EXPECT_EQ(outcome.end, ExchangeEnd::NoAnswer);
  EXPECT_EQ(module.written.size(), 4u);  // the status request once, the set frame three times
  EXPECT_TRUE(outcome.reported);
  EXPECT_EQ(outcome.state.outputs[7], 1);
  // Neighbouring outputs are joined into a range. The attempts named in the failure are those of
  // this step alone, three and not the four frames written.
  EXPECT_EQ(outcome.failed_step, "switching outputs 1-3 on");
  EXPECT_EQ(outcome.failure,
            "the module on ttyUSB0 did not answer switching outputs 1-3 on (3 attempts)");
}

}  // namespace
}  // namespace kelvra::ctl
