#include <gtest/gtest.h>
#include <termios.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "serial/messages.hpp"
#include "serial/serial_link.hpp"
#include "serial/termios_port.hpp"
#include "tests/serial/recording_ui.hpp"
#include "tests/support/fake_port.hpp"
#include "tests/support/pty_pair.hpp"

namespace kelvra::serial {
namespace {

using testing::FailingStep;
using testing::FakePortLayer;
using testing::PtyPair;
using testing::RecordingUi;

constexpr CommTimeouts kCalibrated{.ReadIntervalTimeout = 1,
                                   .ReadTotalTimeoutMultiplier = 1,
                                   .ReadTotalTimeoutConstant = 1,
                                   .WriteTotalTimeoutMultiplier = 300,
                                   .WriteTotalTimeoutConstant = 1};
constexpr Dcb k9600_8N1{.BaudRate = 9600, .ByteSize = 8};

// Characters, not bytes: the text holds accented letters, two bytes each in UTF-8.
std::size_t characters(const std::string& utf8) {
  std::size_t count = 0;
  for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

bool enabled(const RecordingUi& ui, Control control) {
  return ui.enabled.at(control);
}

TEST(OpenFailureText, Has309CharactersInFiveLinesJoinedByCarriageReturnsAlone) {
  const std::string text(kOpenFailureText);
  EXPECT_EQ(characters(text), 309u);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 7);
  EXPECT_TRUE(
      text.starts_with("NÃO FOI POSSÍVEL ABRIR A PORTA ESCOLHIDA, CERTIFIQUE-SE DE QUE:\r\r-"));
  EXPECT_NE(text.find("sistema operacional.  \r- Não haja"), std::string::npos);
  EXPECT_TRUE(text.ends_with("mesma porta.\r\r"));
}

TEST(AbrePortaOnALinuxPort, OpensAndConfiguresAPseudoTerminalByItsFullPath) {
  TermiosPortLayer ports;
  SerialLink link(ports);
  const PtyPair pty;
  RecordingUi ui(pty.slave_path());

  ASSERT_TRUE(link.Abre_Porta(ui));
  EXPECT_TRUE(ui.shown_nothing());
  EXPECT_FALSE(enabled(ui, Control::Button19));
  EXPECT_FALSE(enabled(ui, Control::Edit3));
  EXPECT_EQ(link.CommPort(), pty.slave_path());
  EXPECT_EQ(link.Calibra_Timeouts(), kCalibrated);
  termios settings{};
  ASSERT_EQ(::tcgetattr(pty.master(), &settings), 0);
  EXPECT_EQ(cfgetospeed(&settings), B9600);
  EXPECT_EQ(settings.c_lflag & ICANON, 0u);
}

TEST(AbrePortaOnALinuxPort, ANameUnderWhichNothingOpensGivesTheAlertaAndTouchesNoControl) {
  TermiosPortLayer ports;
  SerialLink link(ports);
  for (const std::string name : {"", "COM6", "/dev/kelvra-no-such-port", "/tmp"}) {
    SCOPED_TRACE(name);
    RecordingUi ui(name);
    EXPECT_FALSE(link.Abre_Porta(ui));
    EXPECT_EQ(ui.alerts, std::vector<std::string>{std::string(kOpenFailureText)});
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(enabled(ui, Control::Button19));
    EXPECT_TRUE(enabled(ui, Control::Edit3));
    EXPECT_EQ(link.CommPort(), name);
    EXPECT_FALSE(link.holds_connection());
  }
}

TEST(AbrePortaOnALinuxPort, AFileThatOpensButIsNoSerialPortGivesTheGetCommStateMessage) {
  TermiosPortLayer ports;
  SerialLink link(ports);
  RecordingUi ui("/dev/null");

  EXPECT_FALSE(link.Abre_Porta(ui));
  EXPECT_EQ(ui.messages, std::vector<std::string>{"Erro executando o GetCommState da /dev/null"});
  EXPECT_TRUE(ui.alerts.empty());
  EXPECT_TRUE(link.holds_connection());
  EXPECT_FALSE(enabled(ui, Control::Button19));
  EXPECT_FALSE(enabled(ui, Control::Edit3));
}

TEST(AbrePortaOnALinuxPort, APortHeldByAnotherConnectionGivesTheAlerta) {
  TermiosPortLayer ports;
  const PtyPair pty;
  SerialLink holder(ports);
  RecordingUi holder_ui(pty.slave_path());
  ASSERT_TRUE(holder.Abre_Porta(holder_ui));

  SerialLink second(ports);
  RecordingUi ui(pty.slave_path());
  EXPECT_FALSE(second.Abre_Porta(ui));
  EXPECT_EQ(ui.alerts.size(), 1u);
  EXPECT_TRUE(enabled(ui, Control::Button19));
}

// The connection a link holds is closed before it opens anew, so that its own exclusive hold does
// not refuse the port it is reopening.
TEST(AbrePortaOnALinuxPort, OpeningTheSamePortAgainReplacesTheEarlierConnection) {
  TermiosPortLayer ports;
  SerialLink link(ports);
  const PtyPair pty;
  RecordingUi first(pty.slave_path());
  ASSERT_TRUE(link.Abre_Porta(first));

  RecordingUi again(pty.slave_path());
  EXPECT_TRUE(link.Abre_Porta(again));
  EXPECT_TRUE(again.shown_nothing());
  EXPECT_EQ(ports.CreateFile(pty.slave_path()), nullptr);
}

TEST(AbrePorta, AGoodOpenSetsTheLineTheTimeOutsAndDtrThenRts) {
  FakePortLayer ports;
  const auto line = ports.add("COM6");
  SerialLink link(ports);
  RecordingUi ui;

  ASSERT_TRUE(link.Abre_Porta(ui));
  EXPECT_TRUE(ui.shown_nothing());
  EXPECT_EQ(ports.mode_texts, std::vector<std::string>{"COM6: baud=9600 parity=n data=8 stop=1"});
  EXPECT_EQ(line->dcb, k9600_8N1);
  EXPECT_EQ(link.Calibra_Timeouts(), kCalibrated);
  EXPECT_EQ(line->timeouts, kCalibrated);
  EXPECT_EQ(line->escapes, (std::vector<Escape>{Escape::SETDTR, Escape::CLRRTS}));
}

TEST(AbrePorta, TheTypedNameGoesToTheOpenUnchanged) {
  FakePortLayer ports;
  ports.add(" com6 ");
  SerialLink link(ports);
  RecordingUi ui(" com6 ");
  EXPECT_TRUE(link.Abre_Porta(ui));
  EXPECT_EQ(ports.opened_names, std::vector<std::string>{" com6 "});
  EXPECT_EQ(ports.mode_texts, std::vector<std::string>{" com6 : baud=9600 parity=n data=8 stop=1"});
}

struct StepFailure {
  FailingStep step;
  const char* message;  // shown in the plain box; none when the step throws
  bool line_set;        // SetCommState had been done when the step failed
};

void PrintTo(const StepFailure& failure, std::ostream* out) {
  *out << (failure.message != nullptr ? failure.message : "PortSetupError");
}

std::string step_name(const ::testing::TestParamInfo<StepFailure>& info) {
  switch (info.param.step) {
    case FailingStep::None:
      break;
    case FailingStep::GetCommState:
      return "GetCommState";
    case FailingStep::BuildCommDCB:
      return "BuildCommDCB";
    case FailingStep::SetCommState:
      return "SetCommState";
    case FailingStep::SetupComm:
      return "SetupComm";
    case FailingStep::SetCommTimeouts:
      return "SetCommTimeouts";
  }
  return "None";
}

class AbrePortaStepFails : public ::testing::TestWithParam<StepFailure> {};

TEST_P(AbrePortaStepFails, ShowsItsOwnMessageStopsThereAndKeepsTheConnection) {
  FakePortLayer ports;
  const auto line = ports.add("COM6");
  const testing::FakeLine before = *line;
  ports.failing = GetParam().step;
  SerialLink link(ports);
  RecordingUi ui;

  if (GetParam().message != nullptr) {
    EXPECT_FALSE(link.Abre_Porta(ui));
    EXPECT_EQ(ui.messages, std::vector<std::string>{GetParam().message});
  } else {
    try {
      link.Abre_Porta(ui);
      ADD_FAILURE() << "no PortSetupError";
    } catch (const PortSetupError& error) {
      EXPECT_STREQ(error.what(), "Error setting buffer size : COM6");
    }
    EXPECT_TRUE(ui.messages.empty());
  }
  EXPECT_TRUE(ui.alerts.empty());
  EXPECT_TRUE(link.holds_connection());
  EXPECT_TRUE(line->held);
  EXPECT_FALSE(enabled(ui, Control::Button19));
  EXPECT_FALSE(enabled(ui, Control::Edit3));
  EXPECT_EQ(ports.mode_texts.size(), GetParam().step == FailingStep::GetCommState ? 0u : 1u);
  EXPECT_EQ(line->dcb, GetParam().line_set ? k9600_8N1 : before.dcb);
  EXPECT_EQ(line->timeouts, CommTimeouts{});
  EXPECT_TRUE(line->escapes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, AbrePortaStepFails,
    ::testing::Values(
        StepFailure{FailingStep::GetCommState, "Erro executando o GetCommState da COM6", false},
        StepFailure{FailingStep::BuildCommDCB, "Erro construindo DCB para COM6", false},
        StepFailure{FailingStep::SetCommState, "Erro executando o SetCommState para COM6", false},
        StepFailure{FailingStep::SetupComm, nullptr, true},
        StepFailure{FailingStep::SetCommTimeouts, "Erro executando SetCommTimeouts COM6", true}),
    step_name);

}  // namespace
}  // namespace kelvra::serial
