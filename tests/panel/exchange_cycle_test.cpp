#include <gtest/gtest.h>

#include <stdexcept>

#include "panel/messages.hpp"
#include "panel/panel.hpp"
#include "panel/str_to_int.hpp"
#include "tests/support/fake_panel_ui.hpp"
#include "tests/support/fake_port.hpp"
#include "tests/support/frame_bytes.hpp"

namespace kelvra::panel {
namespace {

using testing::Bytes;
using testing::bytes_of;

Frame frame_of(const Bytes& bytes) {
  Frame frame{};
  std::copy(bytes.begin(), bytes.end(), frame.begin());
  return frame;
}

// Code 10 with no output selected and no output bits set; the second 10 is the pulse time. The
// last two bytes are the check, high byte first: 9 * 256 + 163 = 2467.
const Frame kOpeningRequest = {10, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 9, 163};
// A reply has another layout than a command: bytes 0 to 2 are the inputs and bytes 3 to 5 the
// outputs. Here 1 in byte 0 is input 1, and 128 in byte 5 is output 20, the top bit of outputs 13
// to 20.
const Frame kInput1Output20 = {1, 0, 0, 0, 0, 128, 0, 0, 0, 0, 0, 0, 72, 125};

class ExchangeCycle : public ::testing::Test {
 protected:
  // The port exists but is not open yet, so each test decides when, or whether, Button19 is
  // clicked.
  ExchangeCycle() { line = ports.add("COM6"); }

  // Button19 and Edit3 must come back, or the operator could not open a port again after a
  // failure.
  void expect_closed_after_reset() {
    EXPECT_FALSE(ui.timers[Timer::Timer1]);
    EXPECT_FALSE(ui.timers[Timer::Timer2]);
    EXPECT_TRUE(ui.enabled[Control::Button19]);
    EXPECT_TRUE(ui.enabled[Control::Edit3]);
    EXPECT_FALSE(ui.enabled[Control::GroupBox2]);
    EXPECT_FALSE(ui.enabled[Control::Button3]);
  }

  testing::FakePanelUi ui;
  testing::FakePortLayer ports;
  std::shared_ptr<testing::FakeLine> line;
  Panel panel{ui, ports};
};

TEST_F(ExchangeCycle, OpeningSendsOneStatusRequestAndEnablesTheOutputGroup) {
  panel.Button19Click();
  ASSERT_EQ(line->written.size(), 1u);
  EXPECT_EQ(frame_of(line->written[0]), kOpeningRequest);
  EXPECT_EQ(ui.sent.back(), kOpeningRequest);
  EXPECT_TRUE(ui.timers[Timer::Timer1]);
  EXPECT_FALSE(ui.timers[Timer::Timer2]);
  EXPECT_TRUE(ui.enabled[Control::GroupBox2]);
  EXPECT_FALSE(ui.enabled[Control::Button19]);
  EXPECT_FALSE(ui.enabled[Control::Edit3]);
  EXPECT_TRUE(ui.enabled[Control::Button3]);

  for (int tick = 0; tick < 5; ++tick) panel.Timer1Timer();
  EXPECT_EQ(line->written.size(), 1u) << "the poll sends nothing";
  EXPECT_TRUE(ui.timers[Timer::Timer1]);
  EXPECT_EQ(ui.label15, "Quantidade") << "a tick with nothing to read shows nothing";
  EXPECT_TRUE(ui.alerts.empty());
}

TEST_F(ExchangeCycle, AGoodReplyIsShownThenAppliedInOrder) {
  panel.Button19Click();
  line->arrivals.push_back(bytes_of(kInput1Output20));
  ui.log.clear();
  panel.Timer1Timer();

  // The byte count and the raw frame come before any picture, and all inputs come before the first
  // output. The log holds these steps in the order they happened.
  std::vector<std::string> expected = {"Label15 14", "received"};
  for (int n = 1; n <= 20; ++n)
    expected.push_back("input " + std::to_string(n) + (n == 1 ? " 1" : " 0"));
  for (int n = 1; n <= 20; ++n)
    expected.push_back("output " + std::to_string(n) + (n == 20 ? " 1" : " 0"));
  EXPECT_EQ(ui.log, expected);
  EXPECT_EQ(ui.received.back(), kInput1Output20);
  EXPECT_EQ(panel.state().St_Ret_Botao[20], 1);
  EXPECT_EQ(panel.state().St_Ret_Botao[1], 0);
  EXPECT_EQ(panel.state().output_bytes(), (PackedBits{0, 0, 128}));
  EXPECT_EQ(panel.state().CRC, (72u << 8) | 125u);
  EXPECT_TRUE(ui.timers[Timer::Timer1]) << "the poll runs on after a reply";
}

TEST_F(ExchangeCycle, AReplyWithABadCheckIsShownButChangesNothing) {
  panel.Button19Click();
  // The state is set to differ from the reply, which reports output 4 off. Had the damaged reply
  // been applied, both this flag and the 0x08 would be gone.
  panel.state().St_Ret_Botao[4] = 1;
  panel.state().Byte_Saidas1 = 0x08;
  const PanelState before = panel.state();
  Frame damaged = kInput1Output20;
  // Swapping the check bytes turns 72, 125 into 125, 72 and leaves the data intact, so the check
  // alone decides.
  std::swap(damaged[12], damaged[13]);
  line->arrivals.push_back(bytes_of(damaged));
  ui.log.clear();
  panel.Timer1Timer();

  EXPECT_EQ(ui.log, (std::vector<std::string>{"Label15 14", "received", "Label15 Erro de CRC"}));
  EXPECT_EQ(ui.received.back(), damaged);
  EXPECT_EQ(panel.state().St_Ret_Botao, before.St_Ret_Botao);
  EXPECT_EQ(panel.state().output_bytes(), before.output_bytes());

  // A bad check leaves the poll usable: the next good reply replaces the error text with its byte
  // count.
  line->arrivals.push_back(bytes_of(kInput1Output20));
  panel.Timer1Timer();
  EXPECT_EQ(ui.label15, "14");
}

TEST_F(ExchangeCycle, AReplyInTwoPartsIsJoinedWithinOneTick) {
  panel.Button19Click();
  const Bytes reply = bytes_of(kInput1Output20);
  line->arrivals.push_back(Bytes(reply.begin(), reply.begin() + 5));
  line->arrivals.push_back(Bytes(reply.begin() + 5, reply.end()));
  line->read_requests.clear();
  ui.log.clear();
  panel.Timer1Timer();
  // The first read asks for a whole frame of 14 bytes and gets 5, so the second asks for the
  // missing 9. The label shows the running total, 5 and then 14, not the size of each part.
  EXPECT_EQ(line->read_requests, (std::vector<std::size_t>{14, 9}));
  EXPECT_EQ(ui.log[0], "Label15 5");
  EXPECT_EQ(ui.log[1], "Label15 14");
  EXPECT_EQ(ui.received.back(), kInput1Output20);
  EXPECT_EQ(panel.state().St_Ret_Botao[20], 1);
}

TEST_F(ExchangeCycle, AReportedOffOutputOverridesTheClickedBit) {
  panel.Button19Click();
  panel.SpeedButtonClick(3);
  EXPECT_EQ(panel.state().Byte_Saidas1, 0x04);
  line->arrivals.push_back(bytes_of(Monta_Retorno({0, 0, 0}, {0x01, 0, 0})));
  panel.Timer1Timer();
  // The reply replaces the byte instead of merging into it, so the clicked 0x04 is lost and 0x01
  // remains. With output 3 reported off, the next click asks for on again and sends 0x01 | 0x04 =
  // 0x05.
  EXPECT_EQ(panel.state().Byte_Saidas1, 0x01);
  EXPECT_EQ(panel.state().St_Ret_Botao[3], 0);
  panel.SpeedButtonClick(3);
  EXPECT_EQ(line->written.back()[0], Cmd_Liga);
  EXPECT_EQ(line->written.back()[2], 0x05);
}

// The wanted states are the operator's: a reply, whatever it reports, leaves them as the clicks
// left them.
TEST_F(ExchangeCycle, AReplyLeavesTheWantedStatesAlone) {
  panel.Button19Click();
  panel.SpeedButtonClick(3);
  panel.SpeedButtonClick(20);
  const Flags20 wanted = panel.state().St_Botao;
  // The report contradicts both clicks: 0x0B has outputs 1, 2 and 4 on but not 3, and 0x7F has
  // outputs 13 to 19 on but not 20. If replies touched the wanted states, both would change here.
  line->arrivals.push_back(bytes_of(Monta_Retorno({0, 0, 0}, {0x0B, 0xFF, 0x7F})));
  panel.Timer1Timer();
  EXPECT_EQ(panel.state().St_Ret_Botao[1], 1);
  EXPECT_EQ(panel.state().St_Ret_Botao[3], 0);
  EXPECT_EQ(panel.state().St_Botao, wanted);
}

// The conversion error ends the send before the frame is built, so the check value of the last
// frame sent or received stays. The refresh meets the same text without a word and sends nothing.
TEST_F(ExchangeCycle, ASendAbandonedOnAPulseTimeTextKeepsTheCheckValue) {
  panel.Button19Click();
  line->arrivals.push_back(bytes_of(kInput1Output20));
  panel.Timer1Timer();
  const std::uint32_t crc = panel.state().CRC;
  ASSERT_EQ(crc, (72u << 8) | 125u);
  ui.tempo_pulso = "1x";
  EXPECT_THROW(panel.SpeedButtonClick(7), ConversionError);
  EXPECT_NO_THROW(panel.Timer2Timer());
  EXPECT_EQ(panel.state().CRC, crc);
  EXPECT_EQ(line->written.size(), 1u);
  EXPECT_EQ(panel.state().Num_Botao, 7);

  ui.tempo_pulso = "12";
  panel.Timer2Timer();
  EXPECT_EQ(line->written.size(), 2u);
  EXPECT_EQ(panel.state().Num_Botao, 0);
}

TEST_F(ExchangeCycle, TwoFramesWaitingAreTakenOnePerTick) {
  panel.Button19Click();
  const Frame first = Monta_Retorno({1, 0, 0}, {0, 0, 0});
  const Frame second = Monta_Retorno({2, 0, 0}, {0, 0, 0});
  Bytes both = bytes_of(first);
  both.insert(both.end(), second.begin(), second.end());
  // All 28 bytes wait together. A tick takes at most one frame of 14, and the rest has to stay on
  // the line for the next tick.
  line->arrivals.push_back(both);
  panel.Timer1Timer();
  EXPECT_EQ(ui.received, (std::vector<Frame>{first}));
  panel.Timer1Timer();
  EXPECT_EQ(ui.received, (std::vector<Frame>{first, second}));
}

TEST_F(ExchangeCycle, RefreshBeforeAnyOpeningEndsInOneResetAndButton3StaysDisabled) {
  panel.Button3Click();
  EXPECT_TRUE(ui.timers[Timer::Timer2]);
  EXPECT_TRUE(ui.sent.empty()) << "the switch sends nothing";

  // A send does not need an open port: the frame is shown and the poll goes on regardless. The
  // missing connection comes to light at the next poll, which runs the reset.
  panel.Timer2Timer();
  EXPECT_EQ(ui.sent, (std::vector<Frame>{kOpeningRequest})) << "shown though no port is open";
  EXPECT_TRUE(ui.timers[Timer::Timer1]);

  ui.log.clear();
  panel.Timer1Timer();
  EXPECT_EQ(ui.alerts, (std::vector<std::string>{std::string(kCommunicationFailureText)}));
  // The timers go off before the alert, since a tick firing while the box is open would fail again
  // and raise a second one. The controls change after the box is closed.
  EXPECT_EQ(ui.log,
            (std::vector<std::string>{"timer1 off", "timer2 off", "alerta", "Button19 enabled",
                                      "Button3 disabled", "GroupBox2 disabled", "Edit3 enabled"}));
  expect_closed_after_reset();

  panel.Button19Click();
  EXPECT_TRUE(ui.enabled[Control::GroupBox2]);
  EXPECT_TRUE(ui.timers[Timer::Timer1]);
  // The reset disabled Button3 and an opening does not enable it again, unlike an opening without
  // a failure before it, where it is still enabled.
  EXPECT_FALSE(ui.enabled[Control::Button3]);
  EXPECT_FALSE(ui.timers[Timer::Timer2]);
}

TEST_F(ExchangeCycle, AHangUpWhilePollingResetsOnceAndTheSameNameReopens) {
  panel.Button19Click();
  panel.Button3Click();
  line->hung_up = true;
  // Starts as true so that the check below fails if the box never opens and the hook never runs.
  bool held_under_the_box = true;
  ui.while_box_open = [&] { held_under_the_box = line->held; };
  panel.Timer1Timer();
  EXPECT_EQ(ui.alerts.size(), 1u);
  expect_closed_after_reset();
  EXPECT_FALSE(held_under_the_box) << "the dead connection is let go before the box";
  EXPECT_FALSE(line->held);
  EXPECT_FALSE(panel.link().holds_connection());
  EXPECT_EQ(panel.link().CommPort(), "COM6");
  ui.while_box_open = nullptr;
  const std::size_t writes = line->written.size();
  EXPECT_EQ(writes, 1u);

  line->hung_up = false;
  panel.Button19Click();
  // The reset gave up the connection but kept the port's name, so a second click opens the same
  // line and sends a fresh opening request, the second write in total.
  EXPECT_EQ(line->openings, 2);
  EXPECT_EQ(ui.alerts.size(), 1u) << "the stale connection does not hold the port";
  EXPECT_EQ(line->written.size(), 2u);
  EXPECT_TRUE(ui.enabled[Control::GroupBox2]);
}

TEST_F(ExchangeCycle, TheRefreshToggledTwiceSendsNothing) {
  panel.Button19Click();
  ui.sent.clear();
  // Button3 just flips Timer2. Sending is left to the timer's tick, and none comes between the two
  // clicks.
  panel.Button3Click();
  panel.Button3Click();
  EXPECT_FALSE(ui.timers[Timer::Timer2]);
  EXPECT_TRUE(ui.sent.empty());
}

TEST_F(ExchangeCycle, ThePortThatCannotBeOpenedLeavesTheWindowClosed) {
  ui.edit3 = "nowhere";
  panel.Button19Click();
  EXPECT_EQ(ui.alerts, (std::vector<std::string>{std::string(kOpenFailureText)}));
  EXPECT_TRUE(ui.enabled[Control::Button19]);
  EXPECT_TRUE(ui.enabled[Control::Edit3]);
  EXPECT_FALSE(ui.enabled[Control::GroupBox2]);
  EXPECT_FALSE(ui.timers[Timer::Timer1]);
  EXPECT_TRUE(ui.sent.empty());
}

TEST_F(ExchangeCycle, HeldPortIsReachedOnlyByTheRefresh) {
  // This step fails after the port itself has opened, so the connection is kept while the opening
  // stops short of its request. Button19 stays disabled, and the refresh switched on beforehand is
  // what still sends.
  ports.failing = serial::OpenStep::GetCommState;
  panel.Button3Click();
  panel.Button19Click();
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"Erro executando o GetCommState da COM6"}));
  EXPECT_FALSE(ui.enabled[Control::Button19]);
  EXPECT_FALSE(ui.enabled[Control::Edit3]);
  EXPECT_FALSE(ui.enabled[Control::GroupBox2]);
  EXPECT_FALSE(ui.timers[Timer::Timer1]);
  EXPECT_TRUE(line->written.empty());

  panel.Timer2Timer();
  EXPECT_EQ(line->written.size(), 1u) << "the refresh writes to the held port";
  EXPECT_TRUE(ui.timers[Timer::Timer1]);
  panel.Timer1Timer();
  EXPECT_TRUE(ui.alerts.empty());
  // A poll on the held port with nothing to read is no failure. Once the line hangs up, the reset
  // runs and enables Button19 again.
  line->hung_up = true;
  panel.Timer1Timer();
  EXPECT_EQ(ui.alerts.size(), 1u);
  expect_closed_after_reset();
}

TEST_F(ExchangeCycle, QueueSizeFailureEscapesTheHandler) {
  ports.failing = serial::OpenStep::SetupComm;
  // Unlike the other opening steps, this one throws instead of showing a message. The error is
  // caught here so that its text can be compared.
  try {
    panel.Button19Click();
    FAIL() << "no error";
  } catch (const PortSetupError& error) {
    EXPECT_STREQ(error.what(), "Error setting buffer size : COM6");
  }
  EXPECT_FALSE(ui.enabled[Control::GroupBox2]);
  EXPECT_TRUE(ui.sent.empty());
}

TEST_F(ExchangeCycle, APulseTimeErrorInTheOpeningTailLeavesTheOutputGroupDisabled) {
  ui.tempo_pulso = "";
  // The opening disables Button19 and Edit3, then sends its request, and enables the output group
  // after that. The empty text stops it at the send, between those two changes.
  EXPECT_THROW(panel.Button19Click(), ConversionError);
  EXPECT_FALSE(ui.enabled[Control::GroupBox2]);
  EXPECT_FALSE(ui.timers[Timer::Timer1]);
  EXPECT_FALSE(ui.enabled[Control::Button19]);
  EXPECT_FALSE(ui.enabled[Control::Edit3]);
}

TEST_F(ExchangeCycle, APictureThatCannotBeReadEndsTheTickWhereItFails) {
  panel.Button19Click();
  panel.state().St_Ret_Botao[3] = 1;
  // The hook fails on the picture of output 1 when on. By then the inputs are shown, all three
  // output bytes are stored and the flag of output 1 is set, since each flag is written before its
  // picture is loaded.
  ui.picture_hook = [](const std::string& kind, int n, bool on) {
    if (kind == "output" && n == 1 && on) throw std::runtime_error("on.bmp missing");
  };
  line->arrivals.push_back(bytes_of(Monta_Retorno({0x0F, 0, 0}, {0x05, 0, 0})));
  EXPECT_THROW(panel.Timer1Timer(), std::runtime_error);
  EXPECT_EQ(ui.count("input"), 20) << "all inputs shown before the failing load";
  EXPECT_EQ(panel.state().output_bytes(), (PackedBits{0x05, 0, 0}));
  EXPECT_EQ(panel.state().St_Ret_Botao[1], 1);
  EXPECT_EQ(panel.state().St_Ret_Botao[3], 1) << "untouched: the tick ended at output 1";
  EXPECT_EQ(ui.count("output"), 0);
  EXPECT_TRUE(ui.timers[Timer::Timer1]) << "the poll keeps running";
}

TEST_F(ExchangeCycle, AnInactiveInputsPictureIsNeverNeededWhileAllAreActive) {
  panel.Button19Click();
  ui.picture_hook = [](const std::string& kind, int, bool on) {
    if (kind == "input" && !on) throw std::runtime_error("eoff.ico missing");
  };
  // 0x0F, 0xFF and 0xFF set 4 + 8 + 8 = 20 bits, one for each input, so the picture for an
  // inactive input is never asked for and the hook stays quiet.
  line->arrivals.push_back(bytes_of(Monta_Retorno({0x0F, 0xFF, 0xFF}, {0, 0, 0})));
  EXPECT_NO_THROW(panel.Timer1Timer());
  EXPECT_EQ(ui.count("output"), 20);
}

}  // namespace
}  // namespace kelvra::panel
