/*
 * Checks what the operator sees when opening a port fails. If the port does not open at all, a
 * long alert appears and no control changes. If it opens but a later configuration step fails,
 * Button19 and Edit3 are already disabled and the connection stays held; most steps then show a
 * short message naming the port, while one throws. The parameterized test runs once for each step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "panel/messages.hpp"
#include "panel/panel.hpp"
#include "tests/support/fake_panel_ui.hpp"
#include "tests/support/fake_port.hpp"

namespace kelvra::panel {
namespace {

using serial::OpenStep;

// Characters, not bytes: the text holds accented letters, two bytes each in UTF-8.
std::size_t characters(const std::string& utf8) {
  std::size_t count = 0;
  // Bytes of the form 10xxxxxx continue a character and are skipped. An accented letter stored as
  // 0xC3 0x83 thus counts once, for its first byte.
  for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

TEST(OpenFailureText, Has309CharactersInFiveLinesJoinedByCarriageReturnsAlone) {
  const std::string text(kOpenFailureText);
  EXPECT_EQ(characters(text), 309u);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // Two follow the heading and two end the text, which leaves three between the items.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 7);
  EXPECT_TRUE(
      text.starts_with("NÃO FOI POSSÍVEL ABRIR A PORTA ESCOLHIDA, CERTIFIQUE-SE DE QUE:\r\r-"));
  EXPECT_NE(text.find("sistema operacional.  \r- Não haja"), std::string::npos);
  EXPECT_TRUE(text.ends_with("mesma porta.\r\r"));
}

TEST(PortOpening, APortThatDoesNotOpenShowsTheAlertaAndTouchesNoControl) {
  testing::FakePortLayer ports;
  testing::FakePanelUi ui;
  Panel panel(ui, ports);
  ui.edit3 = "COM9";
  panel.Button19Click();
  EXPECT_EQ(ui.log, std::vector<std::string>{"alerta"});
  EXPECT_EQ(ui.alerts, std::vector<std::string>{std::string(kOpenFailureText)});
}

struct StepFailure {
  OpenStep step;
  const char* message;  // shown in the plain box; none when the step throws
};

// Found by the test library through the parameter's namespace, so a failing case prints its
// message instead of raw bytes.
void PrintTo(const StepFailure& failure, std::ostream* out) {
  *out << (failure.message != nullptr ? failure.message : "PortSetupError");
}

// The result becomes part of the test's name, so it must differ for each step and hold just
// letters, digits and underscores.
std::string step_name(const ::testing::TestParamInfo<StepFailure>& info) {
  return testing::name_of(info.param.step);
}

class PortOpeningStepFails : public ::testing::TestWithParam<StepFailure> {};

// Button19 and Edit3 are disabled once the port opened, before the step's message is shown.
TEST_P(PortOpeningStepFails, ShowsItsOwnMessageWithThePortsNameAndKeepsTheControlsDisabled) {
  testing::FakePortLayer ports;
  ports.add("COM6");
  // The port is known to the layer, so opening it succeeds and the failure comes from the chosen
  // step.
  ports.failing = GetParam().step;
  testing::FakePanelUi ui;
  Panel panel(ui, ports);

  if (GetParam().message != nullptr) {
    panel.Button19Click();
    EXPECT_EQ(ui.messages, std::vector<std::string>{GetParam().message});
    EXPECT_EQ(ui.log, (std::vector<std::string>{"Button19 disabled", "Edit3 disabled", "message"}));
  } else {
    try {
      panel.Button19Click();
      ADD_FAILURE() << "no PortSetupError";
    } catch (const PortSetupError& error) {
      EXPECT_STREQ(error.what(), "Error setting buffer size : COM6");
    }
    // The controls change before the step's error is raised, so a throwing step leaves them
    // disabled as well.
    EXPECT_EQ(ui.log, (std::vector<std::string>{"Button19 disabled", "Edit3 disabled"}));
  }
  EXPECT_TRUE(ui.alerts.empty());
  EXPECT_TRUE(panel.link().holds_connection());
}

// The null message marks the step that throws and selects the other branch of the test.
INSTANTIATE_TEST_SUITE_P(
    Steps, PortOpeningStepFails,
    ::testing::Values(
        StepFailure{OpenStep::GetCommState, "Erro executando o GetCommState da COM6"},
        StepFailure{OpenStep::BuildCommDCB, "Erro construindo DCB para COM6"},
        StepFailure{OpenStep::SetCommState, "Erro executando o SetCommState para COM6"},
        StepFailure{OpenStep::SetupComm, nullptr},
        StepFailure{OpenStep::SetCommTimeouts, "Erro executando SetCommTimeouts COM6"}),
    step_name);

}  // namespace
}  // namespace kelvra::panel
