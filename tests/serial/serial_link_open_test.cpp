#include <gtest/gtest.h>
#include <termios.h>

#include <memory>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "serial/serial_link.hpp"
#include "serial/termios_port.hpp"
#include "tests/serial/line_settings.hpp"
#include "tests/support/fake_port.hpp"
#include "tests/support/pty_pair.hpp"

namespace kelvra::serial {
namespace {

using testing::FailingStep;
using testing::FakePortLayer;
using testing::k9600_8N1;
using testing::kCalibrated;
using testing::PtyPair;

TEST(AbrePortaOnALinuxPort, OpensAndConfiguresAPseudoTerminalByItsFullPath) {
  TermiosPortLayer ports;
  SerialLink link(ports);
  const PtyPair pty;

  const OpenResult opened = link.Abre_Porta(pty.slave_path());
  ASSERT_TRUE(opened);
  EXPECT_FALSE(opened.error);
  EXPECT_NE(link.connection(), nullptr);
  EXPECT_EQ(link.CommPort(), pty.slave_path());
  EXPECT_EQ(link.Calibra_Timeouts(), kCalibrated);
  termios settings{};
  ASSERT_EQ(::tcgetattr(pty.master(), &settings), 0);
  EXPECT_EQ(cfgetospeed(&settings), B9600);
  EXPECT_EQ(settings.c_lflag & ICANON, 0u);
}

struct NoOpening {
  const char* name;
  std::errc reason;
};

// Each reason the system gives is kept, so that a caller can tell the operator which it was.
TEST(AbrePortaOnALinuxPort, ANameUnderWhichNothingOpensFailsAtCreateFileWithTheSystemsReason) {
  TermiosPortLayer ports;
  SerialLink link(ports);
  for (const NoOpening& row :
       {NoOpening{"", std::errc::no_such_file_or_directory},
        NoOpening{"COM6", std::errc::no_such_file_or_directory},
        NoOpening{"/dev/kelvra-no-such-port", std::errc::no_such_file_or_directory},
        NoOpening{"/tmp", std::errc::is_a_directory},
        NoOpening{"/dev/null/port", std::errc::not_a_directory}}) {
    SCOPED_TRACE(row.name);
    const OpenResult opened = link.Abre_Porta(row.name);
    EXPECT_FALSE(opened);
    EXPECT_EQ(opened.failed, OpenStep::CreateFile);
    EXPECT_EQ(opened.error, std::make_error_code(row.reason));
    EXPECT_EQ(link.CommPort(), row.name);
    EXPECT_FALSE(link.holds_connection());
    EXPECT_EQ(link.connection(), nullptr);
  }
}

TEST(AbrePortaOnALinuxPort, AFileThatOpensButIsNoSerialPortFailsAtGetCommStateAsNoTerminal) {
  TermiosPortLayer ports;
  SerialLink link(ports);

  const OpenResult opened = link.Abre_Porta("/dev/null");
  EXPECT_EQ(opened.failed, OpenStep::GetCommState);
  EXPECT_EQ(opened.error, std::make_error_code(std::errc::inappropriate_io_control_operation));
  EXPECT_TRUE(link.holds_connection());
}

TEST(AbrePortaOnALinuxPort, APortHeldByAnotherConnectionIsRefusedAsBusy) {
  TermiosPortLayer ports;
  const PtyPair pty;
  SerialLink holder(ports);
  ASSERT_TRUE(holder.Abre_Porta(pty.slave_path()));

  SerialLink second(ports);
  const OpenResult opened = second.Abre_Porta(pty.slave_path());
  EXPECT_EQ(opened.failed, OpenStep::CreateFile);
  EXPECT_EQ(opened.error, std::make_error_code(std::errc::operation_would_block));
}

// The connection a link holds is closed before it opens anew, so that its own exclusive hold does
// not refuse the port it is reopening.
TEST(AbrePortaOnALinuxPort, OpeningTheSamePortAgainReplacesTheEarlierConnection) {
  TermiosPortLayer ports;
  SerialLink link(ports);
  const PtyPair pty;
  ASSERT_TRUE(link.Abre_Porta(pty.slave_path()));

  EXPECT_TRUE(link.Abre_Porta(pty.slave_path()));
  std::error_code error;
  EXPECT_EQ(ports.CreateFile(pty.slave_path(), error), nullptr);
}

TEST(AbrePorta, AGoodOpenSetsTheLineTheTimeOutsAndDtrThenRts) {
  FakePortLayer ports;
  const auto line = ports.add("COM6");
  SerialLink link(ports);

  ASSERT_TRUE(link.Abre_Porta("COM6"));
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
  EXPECT_TRUE(link.Abre_Porta(" com6 "));
  EXPECT_EQ(ports.opened_names, std::vector<std::string>{" com6 "});
  EXPECT_EQ(ports.mode_texts, std::vector<std::string>{" com6 : baud=9600 parity=n data=8 stop=1"});
}

struct StepFailure {
  FailingStep step;
  OpenStep reported;
  bool os_reason;  // the step is a call on the port, whose reason is kept
  bool line_set;   // SetCommState had been done when the step failed
};

void PrintTo(const StepFailure& failure, std::ostream* out) {
  *out << static_cast<int>(failure.reported);
}

std::string step_name(const ::testing::TestParamInfo<StepFailure>& info) {
  return testing::name_of(info.param.step);
}

class AbrePortaStepFails : public ::testing::TestWithParam<StepFailure> {};

TEST_P(AbrePortaStepFails, SaysWhichStepFailedStopsThereAndKeepsTheConnection) {
  FakePortLayer ports;
  const auto line = ports.add("COM6");
  const testing::FakeLine before = *line;
  ports.failing = GetParam().step;
  SerialLink link(ports);

  const OpenResult opened = link.Abre_Porta("COM6");
  EXPECT_FALSE(opened);
  EXPECT_EQ(opened.failed, GetParam().reported);
  EXPECT_EQ(opened.error,
            GetParam().os_reason ? std::make_error_code(std::errc::io_error) : std::error_code());
  EXPECT_TRUE(link.holds_connection());
  EXPECT_TRUE(line->held);
  EXPECT_EQ(ports.mode_texts.size(), GetParam().step == FailingStep::GetCommState ? 0u : 1u);
  EXPECT_EQ(line->dcb, GetParam().line_set ? k9600_8N1 : before.dcb);
  EXPECT_EQ(line->timeouts, CommTimeouts{});
  EXPECT_TRUE(line->escapes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, AbrePortaStepFails,
    ::testing::Values(StepFailure{FailingStep::GetCommState, OpenStep::GetCommState, true, false},
                      StepFailure{FailingStep::BuildCommDCB, OpenStep::BuildCommDCB, false, false},
                      StepFailure{FailingStep::SetCommState, OpenStep::SetCommState, true, false},
                      StepFailure{FailingStep::SetupComm, OpenStep::SetupComm, true, true},
                      StepFailure{FailingStep::SetCommTimeouts, OpenStep::SetCommTimeouts, true,
                                  true}),
    step_name);

TEST(AbrePorta, APortHeldByAnotherConnectionIsBusyAndAMissingOneIsNotThere) {
  FakePortLayer ports;
  ports.add("COM6");
  SerialLink holder(ports);
  ASSERT_TRUE(holder.Abre_Porta("COM6"));

  SerialLink second(ports);
  EXPECT_EQ(second.Abre_Porta("COM6").error,
            std::make_error_code(std::errc::device_or_resource_busy));
  EXPECT_EQ(second.Abre_Porta("COM7").error,
            std::make_error_code(std::errc::no_such_file_or_directory));
}

}  // namespace
}  // namespace kelvra::serial
