#include "sim/module.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/command_frame.hpp"
#include "protocol/status_frame.hpp"

namespace kelvra::sim {
namespace {

using namespace std::chrono_literals;

// Takes the code as a plain number, so a test can also build frames with codes the module does not
// obey, such as 13 or 255.
Frame command(int code, int n, PackedBits outputs = {}, int pulse = 10) {
  std::uint32_t crc = 0;
  return Monta_Comando(static_cast<Comando>(code), n, outputs, pulse, crc);
}

class ModuleTest : public ::testing::Test {
 protected:
  // Obeys and checks that the reply is the closed status frame of the state after the command.
  PackedBits obey(const Frame& frame, TimePoint at) {
    const auto reply = module.obey(frame, at);
    EXPECT_TRUE(reply.has_value());
    // EXPECT_TRUE lets the test go on after a failure, so this return keeps the lines below from
    // reading an empty optional.
    if (!reply) return module.outputs();
    EXPECT_EQ(*reply, Monta_Retorno(module.inputs(), module.outputs()));
    std::uint32_t crc = 0;
    const auto decoded = Decodifica_Retorno(*reply, crc);
    EXPECT_TRUE(decoded.has_value());
    return decoded ? decoded->Bytes_Saidas : PackedBits{};
  }
  PackedBits obey(const Frame& frame) { return obey(frame, t0); }

  Module module;
  const TimePoint t0 = TimePoint{} + 1h;
};

struct CodeCase {
  std::string name;
  PackedBits before;
  Frame command;
  PackedBits after;
};

// Output 20 is the top bit of the third byte, hence 0x80, and output 12 the top bit of the second.
// Numbers outside 1 to 20 and pulses of time 0 still get a reply but change nothing. Bits 4 to 7
// of the first byte belong to no output: code 15 writes them, while 17, 18 and 19 leave them
// alone.
TEST_F(ModuleTest, EachCodeLeavesTheOutputsItNames) {
  const std::vector<CodeCase> cases = {
      {"status only", {0x05, 0x10, 0x80}, command(10, 0, {0x0F, 0xFF, 0xFF}), {0x05, 0x10, 0x80}},
      {"on 3", {}, command(11, 3), {0x04, 0x00, 0x00}},
      {"on 20", {0x01, 0x00, 0x00}, command(11, 20), {0x01, 0x00, 0x80}},
      {"on an output already on", {0x04, 0, 0}, command(11, 3), {0x04, 0, 0}},
      {"off 1", {0x05, 0x00, 0x00}, command(12, 1), {0x04, 0x00, 0x00}},
      {"off 12", {0x00, 0x80, 0x01}, command(12, 12), {0x00, 0x00, 0x01}},
      {"on ignores the output bytes", {}, command(11, 5, {0x0F, 0xFF, 0xFF}), {0x00, 0x01, 0x00}},
      {"on 0 changes nothing", {0x01, 0, 0}, command(11, 0), {0x01, 0, 0}},
      {"on 21 changes nothing", {0x01, 0, 0}, command(11, 21), {0x01, 0, 0}},
      {"off 99 changes nothing", {0x01, 0, 0}, command(12, 99), {0x01, 0, 0}},
      {"pulse 13 switches it on", {}, command(14, 13, {}, 4), {0x00, 0x00, 0x01}},
      {"pulse of time 0 changes nothing", {0x02, 0, 0}, command(14, 1, {}, 0), {0x02, 0, 0}},
      {"binary", {0x0F, 0xFF, 0xFF}, command(15, 0, {0x0A, 0x55, 0x81}), {0x0A, 0x55, 0x81}},
      {"binary keeps bits 4 to 7", {}, command(15, 3, {0xF3, 0, 0}), {0xF3, 0, 0}},
      {"binary clears bits 4 to 7", {0xF0, 0, 0}, command(15, 0, {}), {}},
      {"binary pulse", {0x02, 0x10, 0}, command(17, 0, {0x01, 0, 0x80}, 4), {0x01, 0, 0x80}},
      {"binary pulse of time 0", {0x02, 0, 0}, command(17, 0, {0x01, 0, 0}, 0), {0x02, 0, 0}},
      {"all on", {0x01, 0, 0}, command(18, 0), {0x0F, 0xFF, 0xFF}},
      {"all on keeps bits 4 to 7", {0xA0, 0, 0}, command(18, 0), {0xAF, 0xFF, 0xFF}},
      {"all off", {0x0F, 0xFF, 0xFF}, command(19, 0), {}},
      {"all off keeps bits 4 to 7", {0x5F, 0x01, 0}, command(19, 0), {0x50, 0, 0}},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    module = Module{};
    // Code 15 stores its three bytes as they are, which makes it fit to load any starting state,
    // bits 4 to 7 included.
    obey(command(15, 0, c.before));
    EXPECT_EQ(obey(c.command), c.after);
    EXPECT_EQ(module.outputs(), c.after);
  }
}

TEST_F(ModuleTest, IgnoresBadChecksAndUnknownCodesWithoutChangingAnything) {
  obey(command(11, 2));
  Frame damaged = command(18, 0);
  // Byte 13 holds the check value. Further down byte 5 is changed under an unchanged check value,
  // so both ways of disagreeing are tried.
  damaged[13] ^= 0x01;
  EXPECT_FALSE(module.obey(damaged, t0));
  damaged = command(18, 0);
  damaged[5] ^= 0x80;
  EXPECT_FALSE(module.obey(damaged, t0));
  for (const int code : {0, 9, 13, 16, 20, 255}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(module.obey(command(code, 1, {0x0F, 0xFF, 0xFF}), t0));
  }
  // Just output 2 is on, from the first command. Had a refused "all on" taken effect, the other
  // outputs would show here.
  EXPECT_EQ(module.outputs(), (PackedBits{0x02, 0, 0}));
}

TEST_F(ModuleTest, APulseEndsAfterItsTimeInUnitsOf25Ms) {
  obey(command(14, 5, {}, 4));
  // Time 4 means 4 x 25 = 100 ms. The end itself counts as over: the output is on at 99 ms and off
  // at 100 ms, already in the reply to a command that arrives at that moment.
  EXPECT_EQ(module.next_pulse_end(), t0 + 100ms);
  EXPECT_EQ(obey(command(10, 0), t0 + 99ms), (PackedBits{0, 0x01, 0}));
  EXPECT_EQ(obey(command(10, 0), t0 + 100ms), (PackedBits{}));
  EXPECT_FALSE(module.next_pulse_end());

  // The longest pulse is 255 x 25 = 6375 ms.
  obey(command(14, 20, {}, 255), t0 + 1s);
  module.advance(t0 + 1s + 6374ms);
  EXPECT_EQ(module.outputs(), (PackedBits{0, 0, 0x80}));
  module.advance(t0 + 1s + 6375ms);
  EXPECT_EQ(module.outputs(), (PackedBits{}));
}

TEST_F(ModuleTest, APulseOnAnOutputAlreadyOnEndsWithItOff) {
  obey(command(11, 7));
  obey(command(14, 7, {}, 2));
  // The pulse lasts 2 x 25 = 50 ms and does not bring back the earlier state, so an output that
  // was on before it ends up off.
  module.advance(t0 + 50ms);
  EXPECT_EQ(module.outputs(), (PackedBits{}));
}

TEST_F(ModuleTest, ASecondPulseStartsTheTimeAgain) {
  obey(command(14, 1, {}, 4));
  obey(command(14, 1, {}, 4), t0 + 80ms);
  // The second pulse began at 80 ms and ends at 180 ms. The first one's end at 100 ms no longer
  // counts, and the two times are not added up.
  module.advance(t0 + 179ms);
  EXPECT_EQ(module.outputs(), (PackedBits{0x01, 0, 0}));
  module.advance(t0 + 180ms);
  EXPECT_EQ(module.outputs(), (PackedBits{}));
}

TEST_F(ModuleTest, SwitchingAnOutputEndsItsPulseButNotTheOthers) {
  obey(command(14, 1, {}, 4));
  obey(command(14, 2, {}, 4));
  obey(command(14, 3, {}, 4));
  obey(command(11, 1));
  obey(command(12, 2));
  // Outputs 1 and 3 are on, 0x01 + 0x04. After a second the pulse on 3 has ended, while 1 stays on
  // because code 11 cancelled its pulse.
  EXPECT_EQ(module.outputs(), (PackedBits{0x05, 0, 0}));
  module.advance(t0 + 1s);
  EXPECT_EQ(module.outputs(), (PackedBits{0x01, 0, 0}));
}

TEST_F(ModuleTest, BinaryAllOnAndAllOffEndEveryPulse) {
  for (const Frame& ending : {command(15, 0, {0x01, 0, 0}), command(18, 0), command(19, 0)}) {
    SCOPED_TRACE(static_cast<int>(ending[0]));
    module = Module{};
    obey(command(14, 1, {}, 4));
    const PackedBits after = obey(ending, t0 + 10ms);
    module.advance(t0 + 1s);
    // Codes 15 and 18 leave output 1 on, so a pulse that outlived them would switch it off during
    // the second that passes here.
    EXPECT_EQ(module.outputs(), after);
    EXPECT_FALSE(module.next_pulse_end());
  }
}

TEST_F(ModuleTest, BinaryPulseEndsEveryOutputItSetAndKeepsBits4To7) {
  obey(command(11, 2));
  // The command replaces the outputs, so output 2 goes off without being named. When the 50 ms are
  // over outputs 1 and 20 go off, and 0xF0 remains because those bits are not pulsed.
  EXPECT_EQ(obey(command(17, 0, {0xF1, 0x00, 0x80}, 2)), (PackedBits{0xF1, 0, 0x80}));
  EXPECT_EQ(module.next_pulse_end(), t0 + 50ms);
  EXPECT_EQ(obey(command(10, 0), t0 + 50ms), (PackedBits{0xF0, 0, 0}));
}

TEST_F(ModuleTest, ReportsItsInputsInStatusBytes0To2) {
  module.set_input(1, true);
  module.set_input(5, true);
  module.set_input(20, true);
  auto reply = module.obey(command(10, 0), t0);
  ASSERT_TRUE(reply);
  // Input 5 is the lowest bit of the second byte and input 20 the highest of the third.
  EXPECT_EQ((PackedBits{(*reply)[0], (*reply)[1], (*reply)[2]}), (PackedBits{0x01, 0x01, 0x80}));

  module.set_all_inputs(true);
  // Setting all inputs covers the 20 real ones and leaves bits 4 to 7 of the first byte clear.
  EXPECT_EQ(module.inputs(), (PackedBits{0x0F, 0xFF, 0xFF}));
  module.set_input(4, false);
  EXPECT_EQ(module.inputs(), (PackedBits{0x07, 0xFF, 0xFF}));
  module.set_all_inputs(false);
  EXPECT_EQ(module.inputs(), (PackedBits{}));
}

TEST_F(ModuleTest, OutputsSetByHandShowInTheNextReplyAndEndTheirPulses) {
  obey(command(14, 2, {}, 4));
  module.set_output(2, false);
  module.set_output(13, true);
  EXPECT_EQ(obey(command(10, 0)), (PackedBits{0, 0, 0x01}));
  EXPECT_FALSE(module.next_pulse_end());

  obey(command(14, 1, {}, 4));
  module.set_output(0, true);
  EXPECT_EQ(obey(command(10, 0)), (PackedBits{0x0F, 0xFF, 0xFF}));
  module.advance(t0 + 1s);
  EXPECT_EQ(module.outputs(), (PackedBits{0x0F, 0xFF, 0xFF}));
  module.set_output(0, false);
  EXPECT_EQ(obey(command(10, 0)), (PackedBits{}));
}

}  // namespace
}  // namespace kelvra::sim
