/*
 * Checks how a click or a refresh tick becomes a command frame of 14 bytes. The panel's Num_Botao
 * and St_Botao, together with the window's two mode switches, choose the code, while the output
 * bytes and the pulse time text fill the bytes after it. The frame is written to the line and
 * shown, and then the poll timer goes on. Each test starts from an open port with empty records,
 * drives a handler or sets the state directly, and compares what reached the line and the window.
 */
#include <gtest/gtest.h>

#include "panel/panel.hpp"
#include "panel/str_to_int.hpp"
#include "tests/support/fake_panel_ui.hpp"
#include "tests/support/fake_port.hpp"

namespace kelvra::panel {
namespace {

// A panel whose port is open on a scripted line, as after a successful opening.
class CommandSelection : public ::testing::Test {
 protected:
  // The port has to exist before the click that opens it. Opening sends a request of its own, so
  // the records are cleared afterwards and a test sees just what it caused.
  CommandSelection() {
    line = ports.add("COM6");
    panel.Button19Click();
    line->written.clear();
    ui.sent.clear();
    ui.log.clear();
  }

  Frame last_written() const {
    EXPECT_FALSE(line->written.empty());
    Frame frame{};
    std::copy(line->written.back().begin(), line->written.back().end(), frame.begin());
    return frame;
  }

  testing::FakePanelUi ui;
  testing::FakePortLayer ports;
  std::shared_ptr<testing::FakeLine> line;
  Panel panel{ui, ports};
};

TEST_F(CommandSelection, CodeRuleAcrossModesAndSubjects) {
  struct Case {
    bool binary;
    bool pulse;
    std::int32_t num_botao;
    std::uint8_t st_botao;  // of output 5, when it is the subject
    std::uint8_t code;
    std::uint8_t byte1;
    std::int32_t num_botao_after;
  };
  // Binary outranks the wanted state: output 5 gives 15 whether wanted on or off, or 17 with pulse
  // as well. Pulse alone gives 14 for both. With both modes off St_Botao decides, 1 giving 11 and
  // 0 giving 12. A status request ignores pulse unless binary is set too.
  const Case cases[] = {
      // status request
      {false, false, 0, 0, 10, 0, 0},
      {false, true, 0, 0, 10, 0, 0},
      {true, false, 0, 0, 15, 0, 0},
      {true, true, 0, 0, 17, 0, 0},
      // output 5, wanted on and off
      {false, false, 5, 1, 11, 5, 5},
      {false, false, 5, 0, 12, 5, 5},
      {false, true, 5, 1, 14, 5, 5},
      {false, true, 5, 0, 14, 5, 5},
      {true, false, 5, 1, 15, 5, 5},
      {true, false, 5, 0, 15, 5, 5},
      {true, true, 5, 1, 17, 5, 5},
      {true, true, 5, 0, 17, 5, 5},
      // all on, all off: whatever the modes
      {false, false, 98, 0, 18, 0, 0},
      {false, true, 98, 0, 18, 0, 0},
      {true, false, 98, 0, 18, 0, 0},
      {true, true, 98, 0, 18, 0, 0},
      {false, false, 99, 0, 19, 0, 0},
      {false, true, 99, 0, 19, 0, 0},
      {true, false, 99, 0, 19, 0, 0},
      {true, true, 99, 0, 19, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "binary " << c.binary << " pulse " << c.pulse << " Num_Botao " << c.num_botao
                 << " St_Botao " << int{c.st_botao});
    ui.check_bin = c.binary;
    ui.pulsar = c.pulse;
    panel.state().Num_Botao = c.num_botao;
    panel.state().St_Botao[5] = c.st_botao;
    panel.Envia_Comando();
    const Frame frame = last_written();
    EXPECT_EQ(frame[0], c.code);
    EXPECT_EQ(frame[1], c.byte1);
    // 98 and 99 are used up by the send, which leaves 0 behind, while a single output stays
    // selected.
    EXPECT_EQ(panel.state().Num_Botao, c.num_botao_after);
    EXPECT_EQ(ui.sent.back(), frame);
  }
}

TEST_F(CommandSelection, ASendWritesShowsThenSwitchesThePollOn) {
  ui.timers[Timer::Timer1] = false;
  panel.SpeedButtonClick(5);
  EXPECT_EQ(ui.log, (std::vector<std::string>{"sent", "timer1 on"}));
  EXPECT_EQ(line->written.size(), 1u);
  EXPECT_EQ(panel.state().CRC, (std::uint32_t{ui.sent[0][12]} << 8) | ui.sent[0][13]);
}

TEST_F(CommandSelection, AFirstClickAsksForOnAndSetsTheOutputsBit) {
  panel.SpeedButtonClick(5);
  // Outputs 1 to 4 fill the first output byte, so output 5 is bit 0 of the second. The 10 is the
  // pulse time, and close_frame adds the check in the last two bytes.
  Frame expected = {11, 5, 0, 1, 0, 10};
  close_frame(expected);
  EXPECT_EQ(last_written(), expected);
  EXPECT_EQ(panel.state().Byte_Saidas2, 0x01);
  EXPECT_EQ(panel.state().St_Botao[5], 1);
  EXPECT_EQ(panel.state().Num_Botao, 5);
}

TEST_F(CommandSelection, TheWantedStateIsTheOppositeOfTheReportedOne) {
  panel.SpeedButtonClick(5);
  // No reply came between the clicks, so output 5 is still reported off and the panel asks for on
  // again instead of toggling.
  panel.SpeedButtonClick(5);
  EXPECT_EQ(line->written[0][0], Cmd_Liga);
  EXPECT_EQ(line->written[1][0], Cmd_Liga);
  EXPECT_EQ(panel.state().Byte_Saidas2, 0x01);

  panel.state().St_Ret_Botao[5] = 1;
  panel.SpeedButtonClick(5);
  EXPECT_EQ(last_written()[0], Cmd_Desliga);
  EXPECT_EQ(panel.state().Byte_Saidas2, 0x00);
  EXPECT_EQ(panel.state().St_Botao[5], 0);
}

TEST_F(CommandSelection, OutputButtonsInEveryMode) {
  struct Case {
    const char* name;
    bool binary;
    bool pulse;
    int output;
    Frame frame;
  };
  const Case cases[] = {
      {"output 1 on", false, false, 1, {11, 1, 1, 0, 0, 10, 0, 0, 0, 0, 0, 0, 60, 137}},
      {"output 20 pulsed", false, true, 20, {14, 20, 0, 0, 128, 10, 0, 0, 0, 0, 0, 0, 138, 104}},
      {"binary output 5", true, false, 5, {15, 5, 0, 1, 0, 10, 0, 0, 0, 0, 0, 0, 14, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a fresh state, bits would leak between cases: output 1 would leave a 1 in byte 2 of
    // the frame for output 20.
    panel.state() = PanelState{};
    ui.check_bin = c.binary;
    ui.pulsar = c.pulse;
    panel.SpeedButtonClick(c.output);
    EXPECT_EQ(last_written(), c.frame);
  }
}

TEST_F(CommandSelection, PulseAndBinaryFlipTheFlagAndBitBeforeTheSend) {
  ui.pulsar = true;
  panel.SpeedButtonClick(7);
  EXPECT_EQ(last_written()[0], Cmd_Pulsar);
  EXPECT_EQ(last_written()[3], 0x04);
  EXPECT_EQ(panel.state().St_Botao[7], 1);

  ui.check_bin = true;
  ui.pulsar = false;
  panel.SpeedButtonClick(20);
  EXPECT_EQ(last_written()[0], Cmd_Binario);
  EXPECT_EQ(last_written()[1], 20);
  EXPECT_EQ(last_written()[4], 0x80);
  ui.pulsar = true;
  panel.SpeedButtonClick(20);
  EXPECT_EQ(last_written()[0], Cmd_Binario_Pulsar);
}

// Both commands carry the output bytes as they stand, not all ones or all zeros, and leave the
// wanted states alone.
TEST_F(CommandSelection, AllOnAndAllOffSendTheOutputBytesUnchanged) {
  panel.state().Byte_Saidas1 = 0xF5;
  panel.state().Byte_Saidas2 = 0x0A;
  panel.state().Byte_Saidas3 = 0x81;
  const PanelState before = panel.state();
  panel.SpeedButton21Click();
  Frame frame = last_written();
  EXPECT_EQ(frame[0], Cmd_Liga_Todos);
  EXPECT_EQ(frame[1], 0);
  EXPECT_EQ((PackedBits{frame[2], frame[3], frame[4]}), (PackedBits{0xF5, 0x0A, 0x81}));
  panel.SpeedButton22Click();
  frame = last_written();
  EXPECT_EQ(frame[0], Cmd_Desliga_Todos);
  EXPECT_EQ(panel.state().Num_Botao, 0);
  EXPECT_EQ(panel.state().St_Botao, before.St_Botao);
  EXPECT_EQ(panel.state().output_bytes(), before.output_bytes());
}

TEST_F(CommandSelection, NumBotaoStaysUntilTheRefreshSetsItToZero) {
  panel.SpeedButtonClick(12);
  EXPECT_EQ(panel.state().Num_Botao, 12);
  EXPECT_EQ(panel.state().Byte_Saidas2, 0x80);
  // The refresh sets Num_Botao to 0 first, which makes the send a status request, yet the bit of
  // output 12 still goes out with it.
  panel.Timer2Timer();
  EXPECT_EQ(last_written()[0], Cmd_Atualizar);
  EXPECT_EQ(last_written()[1], 0);
  EXPECT_EQ(last_written()[3], 0x80);
}

TEST_F(CommandSelection, PulseTimeTextGoesOutAsItsLowByteAndANegativeOneAsZero) {
  // A negative time is raised to 0 before the low byte is taken. Otherwise -1 would go out as 255
  // and -99 as 157.
  const struct {
    const char* text;
    std::uint8_t byte5;
  } cases[] = {{"255", 255}, {"0", 0}, {"-1", 0}, {"-99", 0}, {"$FF", 255}, {"10", 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ui.tempo_pulso = c.text;
    panel.Timer2Timer();
    EXPECT_EQ(last_written()[5], c.byte5);
  }
}

TEST_F(CommandSelection, APulseTimeThatIsNoNumberStopsTheSendButKeepsWhatCameBefore) {
  for (const char* text : {"", "abc"}) {
    SCOPED_TRACE(text);
    panel.state() = PanelState{};
    ui.tempo_pulso = text;
    ui.timers[Timer::Timer1] = false;
    ui.log.clear();
    // The click sets the wanted state and the output bit before the send converts the text, so
    // both changes stay although no frame goes out.
    EXPECT_THROW(panel.SpeedButtonClick(3), ConversionError);
    EXPECT_TRUE(line->written.empty());
    EXPECT_TRUE(ui.log.empty()) << "nothing shown, poll not switched on";
    EXPECT_EQ(panel.state().St_Botao[3], 1);
    EXPECT_EQ(panel.state().Byte_Saidas1, 0x04);

    EXPECT_THROW(panel.SpeedButton21Click(), ConversionError);
    EXPECT_EQ(panel.state().Num_Botao, 0);
  }
}

TEST_F(CommandSelection, HighBitsOfTheFirstOutputByteFromAReplyTravelOn) {
  // The upper four bits belong to no output, but the reply's byte is stored whole. A click on
  // output 1 then adds its own bit, 0xF0 | 0x01 = 0xF1, and the refresh repeats the result.
  line->arrivals.push_back({0, 0, 0, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 130, 15});
  panel.Timer1Timer();
  EXPECT_EQ(panel.state().Byte_Saidas1, 0xF0);
  panel.SpeedButtonClick(1);
  EXPECT_EQ(last_written()[2], 0xF1);
  panel.Timer2Timer();
  EXPECT_EQ(last_written()[2], 0xF1);
}

}  // namespace
}  // namespace kelvra::panel
