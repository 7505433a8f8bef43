// Typed commands as every program sends them, the command frame as the module reads it, and what
// changed between two states of the module.
#include "protocol/module_command.hpp"

#include <gtest/gtest.h>

#include "protocol/module_snapshot.hpp"

namespace kelvra {
namespace {

PackedBits bits_of(std::initializer_list<int> on) {
  PackedBits bits{};
  for (const int n : on) set_packed_bit(bits, n, true);
  return bits;
}

struct FrameCase {
  const char* name;
  ModuleCommand command;
  PackedBits standing;
  Frame expected;
};

TEST(CommandFrame, EachCommandMakesThePanelsFrame) {
  const FrameCase cases[] = {
      {"status request", StatusRequest{}, {}, {10, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 9, 163}},
      {"output 1 on", SwitchOutput{1, true}, {}, {11, 1, 1, 0, 0, 10, 0, 0, 0, 0, 0, 0, 60, 137}},
      {"output 1 off after it was reported on",
       SwitchOutput{1, false},
       bits_of({1}),
       {12, 1, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 157, 225}},
      {"output 20 pulsed",
       PulseOutput{20, 10},
       {},
       {14, 20, 0, 0, 128, 10, 0, 0, 0, 0, 0, 0, 138, 104}},
      {"all on", SwitchAll{true}, {}, {18, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 13, 167}},
      {"all off", SwitchAll{false}, {}, {19, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 77, 217}},
      {"pattern", SetOutputs{{}}, bits_of({3}), {15, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 200, 32}},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(command_frame(c.command, c.standing), c.expected);
  }
}

TEST(CommandFrame, TheStandingOutputsTravelWithTheNamedBitChanged) {
  const PackedBits standing{0xF2, 0xAB, 0x80};  // the spare bits 4 to 7 of byte 2 included
  Frame frame = command_frame(SwitchOutput{2, false}, standing);
  EXPECT_EQ((PackedBits{frame[2], frame[3], frame[4]}), (PackedBits{0xF0, 0xAB, 0x80}));
  frame = command_frame(PulseOutput{5, 255}, standing);
  EXPECT_EQ((PackedBits{frame[2], frame[3], frame[4]}), (PackedBits{0xF2, 0xAB, 0x80}));
  EXPECT_EQ(frame[5], 255);
  frame = command_frame(StatusRequest{}, standing);
  EXPECT_EQ((PackedBits{frame[2], frame[3], frame[4]}), standing);
  frame = command_frame(SetOutputs{bits_of({1})}, standing);
  EXPECT_EQ((PackedBits{frame[2], frame[3], frame[4]}), bits_of({1}))
      << "the pattern, not standing";
}

// A pattern for some outputs only leaves the others, and the spare bits, as the module reports
// them when the frame is made: a change another program made after the pattern was asked for stays.
TEST(CommandFrame, APatternForSomeOutputsKeepsTheOthersAsReported) {
  const SetOutputs set{bits_of({2, 13}), bits_of({1, 2, 13, 14})};
  const PackedBits standing{0xF1, 0x01, 0x02};  // outputs 1, 5 and 14 on, spare bits set
  const Frame frame = command_frame(set, standing);
  EXPECT_EQ(frame[0], Cmd_Binario);
  EXPECT_EQ((PackedBits{frame[2], frame[3], frame[4]}), (PackedBits{0xF2, 0x01, 0x01}));
  EXPECT_TRUE(check_holds(frame));
}

TEST(CommandFrame, OnlyWhatTheModuleCanDoIsWithinIt) {
  EXPECT_TRUE(within_module(SwitchOutput{1, true}));
  EXPECT_TRUE(within_module(SwitchOutput{20, false}));
  EXPECT_FALSE(within_module(SwitchOutput{0, true}));
  EXPECT_FALSE(within_module(SwitchOutput{21, true}));
  EXPECT_TRUE(within_module(PulseOutput{7, kShortestPulseMs / kPulseUnitMs}));
  EXPECT_TRUE(within_module(PulseOutput{7, kLongestPulseMs / kPulseUnitMs}));
  EXPECT_FALSE(within_module(PulseOutput{7, 0}));
  EXPECT_FALSE(within_module(PulseOutput{7, 256}));
  EXPECT_FALSE(within_module(PulseOutput{21, 4}));
  EXPECT_FALSE(may_repeat(PulseOutput{7, 4}));
  EXPECT_TRUE(may_repeat(SwitchOutput{7, true}));
}

TEST(ReadCommandFrame, GivesBackWhatWasBuiltAndNothingForADamagedFrameOrAnUnknownCode) {
  std::uint32_t crc = 0;
  const Frame frame = Monta_Comando(Cmd_Binario_Pulsar, 5, {0xF1, 0x02, 0x80}, 7, crc);
  const auto read = read_command_frame(frame);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->code, Cmd_Binario_Pulsar);
  EXPECT_EQ(read->output, 5);
  EXPECT_EQ(read->outputs, (PackedBits{0xF1, 0x02, 0x80}));
  EXPECT_EQ(read->pulse_units, 7);

  Frame damaged = frame;
  damaged[12] ^= 0x01;
  EXPECT_FALSE(read_command_frame(damaged));
  for (const std::uint8_t code : {0, 9, 13, 16, 20, 255}) {
    Frame unknown{};
    unknown[0] = code;
    close_frame(unknown);
    EXPECT_FALSE(read_command_frame(unknown)) << int{code};
  }
}

ModuleSnapshot reported(std::initializer_list<int> inputs, std::initializer_list<int> outputs) {
  std::uint32_t crc = 0;
  return {true, Decodifica_Retorno(Monta_Retorno(bits_of(inputs), bits_of(outputs)), crc)};
}

TEST(StateChanges, NameWhatDiffersAndEveryPointWhenTheStateBecomesKnown) {
  const ModuleSnapshot down;
  const ModuleSnapshot up{true, std::nullopt};
  StateChanges changes = changes_between(down, up);
  EXPECT_TRUE(changes.link);
  EXPECT_FALSE(changes.known);
  EXPECT_EQ(changes.inputs | changes.outputs, 0u);

  changes = changes_between(up, reported({2}, {}));
  EXPECT_FALSE(changes.link);
  EXPECT_TRUE(changes.known);
  EXPECT_EQ(changes.inputs, StateChanges::kEveryPoint);
  EXPECT_EQ(changes.outputs, StateChanges::kEveryPoint);

  changes = changes_between(reported({2}, {}), reported({2, 20}, {1}));
  EXPECT_FALSE(changes.link || changes.known);
  EXPECT_EQ(changes.inputs, 1u << 19);
  EXPECT_EQ(changes.outputs, 1u);
  EXPECT_TRUE(changes.input(20));
  EXPECT_FALSE(changes.input(2));
  EXPECT_TRUE(changes.output(1));

  EXPECT_FALSE(changes_between(reported({2}, {3}), reported({2}, {3})).any());

  changes = changes_between(reported({2}, {3}), down);
  EXPECT_TRUE(changes.link && changes.known);
  EXPECT_EQ(changes.inputs | changes.outputs, 0u) << "nothing known to pass on";

  const ModuleSnapshot silent{true, std::nullopt, true};
  changes = changes_between(reported({2}, {3}), silent);
  EXPECT_TRUE(changes.silence && changes.known);
  EXPECT_FALSE(changes.link);
  EXPECT_EQ(changes.inputs | changes.outputs, 0u);
  changes = changes_between(silent, reported({2}, {3}));
  EXPECT_TRUE(changes.silence && changes.known);
  EXPECT_EQ(changes.inputs, StateChanges::kEveryPoint) << "every point again after a silence";
  EXPECT_TRUE(StateChanges::everything().silence);
}

}  // namespace
}  // namespace kelvra
