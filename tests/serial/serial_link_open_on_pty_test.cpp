#include <gtest/gtest.h>
#include <termios.h>

#include <string>
#include <system_error>

#include "serial/serial_link.hpp"
#include "serial/termios_port.hpp"
#include "tests/serial/line_settings.hpp"
#include "tests/support/pty_pair.hpp"

namespace kelvra::serial {
namespace {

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

}  // namespace
}  // namespace kelvra::serial
