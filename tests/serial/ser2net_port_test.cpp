// The network port against a real ser2net serving a pseudo-terminal, whose master plays the module.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

#include "serial/system_port.hpp"
#include "serial/tcp_error.hpp"
#include "serial/tcp_port.hpp"
#include "tests/serial/line_settings.hpp"
#include "tests/support/pty_pair.hpp"
#include "tests/support/ser2net_process.hpp"

namespace kelvra::serial {
namespace {

using testing::kCalibrated;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using testing::PtyPair;
using testing::Ser2netProcess;

// Gives rising bytes from `first`: counting(14, 50) is 50 to 63. Different starts tell the reply
// from the frame sent.
Bytes counting(std::size_t count, std::uint8_t first = 1) {
  Bytes bytes(count);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// Reads until a read fails or `wait` has passed; whether one failed.
bool a_read_fails_within(Connection& connection, std::chrono::milliseconds wait) {
  // The deadline is looked at only between reads, so the wait can overrun by one read and relies
  // on reads that time out. Bytes that arrive do not end the loop; only a failure does.
  const Clock::time_point deadline = Clock::now() + wait;
  std::array<std::uint8_t, 14> frame{};
  std::size_t count = 0;
  while (Clock::now() < deadline) {
    if (!connection.ReadFile(frame, count)) return true;
  }
  return false;
}

class Ser2netPort : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ser2net_.ready()) << ser2net_.log(); }

  // Opens the port through the server and configures it: read the state, lay the mode string over
  // it, set it, then buffers and time-outs. It uses EXPECT because a fatal ASSERT cannot stand in
  // a function that returns a value; callers therefore have to check for null themselves.
  std::unique_ptr<Connection> open() {
    std::error_code error;
    std::unique_ptr<Connection> connection = ports_.CreateFile(ser2net_.port_name(), error);
    EXPECT_FALSE(error) << error.message();
    if (connection) {
      Dcb dcb;
      EXPECT_TRUE(connection->GetCommState(dcb));
      EXPECT_TRUE(
          ports_.BuildCommDCB(ser2net_.port_name() + ": baud=9600 parity=n data=8 stop=1", dcb));
      EXPECT_TRUE(connection->SetCommState(dcb));
      EXPECT_TRUE(connection->SetupComm(14, 14));
      EXPECT_TRUE(connection->SetCommTimeouts(kCalibrated));
    }
    return connection;
  }

  // The order of these members counts: the server is started on the slave path of module_, so the
  // pair has to exist first, and it is destroyed only after the server.
  PtyPair module_;
  Ser2netProcess ser2net_{module_.slave_path()};
  SystemPortLayer ports_;
};

TEST_F(Ser2netPort, AFrameGoesToTheModuleAndItsReplyComesBack) {
  const auto connection = open();
  ASSERT_NE(connection, nullptr) << ser2net_.log();
  std::size_t count = 0;
  EXPECT_TRUE(connection->WriteFile(counting(14), count));
  EXPECT_EQ(module_.receive(14), counting(14));

  module_.send(counting(14, 50));
  std::array<std::uint8_t, 14> frame{};
  const Clock::time_point deadline = Clock::now() + 2s;
  // The write above used the same variable; left at 14, it would end the loop before the first
  // read. The loop stops at the first read that brings anything, so the whole reply has to come in
  // that one read.
  count = 0;
  while (count == 0 && Clock::now() < deadline) ASSERT_TRUE(connection->ReadFile(frame, count));
  EXPECT_EQ(count, 14u);
  EXPECT_EQ(Bytes(frame.begin(), frame.end()), counting(14, 50));
}

// A silent module is no failure over the network either.
TEST_F(Ser2netPort, ASilentModuleGivesEmptyReads) {
  const auto connection = open();
  ASSERT_NE(connection, nullptr) << ser2net_.log();
  EXPECT_FALSE(a_read_fails_within(*connection, 500ms));
}

TEST_F(Ser2netPort, TheModuleHungUpBehindTheServerFailsTheReadAndTheNextOpening) {
  const auto connection = open();
  ASSERT_NE(connection, nullptr) << ser2net_.log();
  // Reads must work for a while first, so that the failure expected below can be put down to the
  // hang-up.
  EXPECT_FALSE(a_read_fails_within(*connection, 100ms));
  module_.hang_up();
  EXPECT_TRUE(a_read_fails_within(*connection, 2s));
  EXPECT_EQ(connection->last_error(), make_error_code(TcpError::ClosedByFarSide));

  std::error_code error;
  EXPECT_EQ(open_tcp_port(ser2net_.port_name(), error), nullptr);
  // The server still listens, so the opening gets as far as a connection, which is then closed on
  // it. With the server itself stopped, as in the next test, the connection is refused instead.
  EXPECT_EQ(error, make_error_code(TcpError::ClosedAtOnce));
}

TEST_F(Ser2netPort, TheServerStoppedFailsTheReadAndTheNextOpening) {
  const auto connection = open();
  ASSERT_NE(connection, nullptr) << ser2net_.log();
  EXPECT_FALSE(a_read_fails_within(*connection, 100ms));
  // The module stays connected here and only the server goes, yet the open connection reports the
  // same reason as when the module hung up.
  ASSERT_TRUE(ser2net_.stop());
  EXPECT_TRUE(a_read_fails_within(*connection, 2s));
  EXPECT_EQ(connection->last_error(), make_error_code(TcpError::ClosedByFarSide));

  std::error_code error;
  EXPECT_EQ(open_tcp_port(ser2net_.port_name(), error), nullptr);
  EXPECT_EQ(error, std::errc::connection_refused);
}

// The server lets one client have the port, as the serial port lets one program have it.
TEST_F(Ser2netPort, ASecondClientIsRefusedWhileTheFirstHoldsThePort) {
  auto first = open();
  ASSERT_NE(first, nullptr) << ser2net_.log();
  std::error_code error;
  EXPECT_EQ(open_tcp_port(ser2net_.port_name(), error), nullptr);
  EXPECT_EQ(error, std::errc::device_or_resource_busy);

  first.reset();
  // The server may need a moment to notice that the first client has gone, so a refusal just after
  // the close is no failure yet. Openings are tried every 50 ms for up to two seconds, and `error`
  // keeps the last reason.
  const Clock::time_point deadline = Clock::now() + 2s;
  std::unique_ptr<Connection> second;
  while (!second && Clock::now() < deadline) {
    second = open_tcp_port(ser2net_.port_name(), error);
    if (!second) std::this_thread::sleep_for(50ms);
  }
  EXPECT_NE(second, nullptr) << error.message();
}

}  // namespace
}  // namespace kelvra::serial
