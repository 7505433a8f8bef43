/*
 * Runs the panel over the real termios port layer, with a pseudo-terminal as the cable. The panel
 * opens the slave end by its path, while the test reads requests and writes replies at the other
 * end. Timer handlers are called by hand after the bytes are sent. One test covers a whole
 * exchange up to a hang-up, the other that the failure reset frees the port for other programs and
 * for the panel itself.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <chrono>
#include <filesystem>

#include "panel/messages.hpp"
#include "panel/panel.hpp"
#include "serial/port_holders.hpp"
#include "serial/termios_port.hpp"
#include "tests/support/fake_panel_ui.hpp"
#include "tests/support/pty_pair.hpp"

namespace kelvra::panel {
namespace {

std::vector<std::uint8_t> bytes_of(const Frame& frame) {
  return {frame.begin(), frame.end()};
}

// The exchange cycle over the real port layer, with the test playing the module at the far end of
// a pseudo-terminal.
class ExchangeOnPty : public ::testing::Test {
 protected:
  // Button19 takes the port's name from this field, so the path must be in place before the first
  // click.
  ExchangeOnPty() { ui.edit3 = pty.slave_path(); }

  testing::PtyPair pty;
  testing::FakePanelUi ui;
  serial::TermiosPortLayer ports;
  Panel panel{ui, ports};
};

TEST_F(ExchangeOnPty, OpenRequestReplyAndHangUp) {
  panel.Button19Click();
  ASSERT_TRUE(ui.messages.empty() && ui.alerts.empty())
      << "the pseudo-terminal opens and configures";
  EXPECT_EQ(pty.receive(14), bytes_of({10, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 9, 163}));
  EXPECT_TRUE(ui.enabled[Control::GroupBox2]);

  panel.Timer1Timer();
  EXPECT_EQ(ui.label15, "Quantidade") << "a silent module is not a failure";

  const Frame reply = Monta_Retorno({0x01, 0, 0}, {0, 0, 0x80});
  pty.send(bytes_of(reply));
  panel.Timer1Timer();
  EXPECT_EQ(ui.received.back(), reply);
  EXPECT_EQ(panel.state().St_Ret_Botao[20], 1);

  ui.pulsar = true;
  panel.SpeedButtonClick(7);
  const std::vector<std::uint8_t> pulse = pty.receive(14);
  ASSERT_EQ(pulse.size(), 14u);
  EXPECT_EQ(pulse[0], Cmd_Pulsar);
  EXPECT_EQ(pulse[1], 7);
  EXPECT_EQ(pulse[3], 0x04);
  // The reply replaced the stored output bytes, so the bit of output 20 travels with a command
  // meant for output 7.
  EXPECT_EQ(pulse[4], 0x80) << "output 20 as the module reported it";

  pty.hang_up();
  const auto start = std::chrono::steady_clock::now();
  panel.Timer1Timer();
  // A poll on a dead line has to return promptly, because it runs inside a timer handler and would
  // hold up the window.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(ui.alerts, (std::vector<std::string>{std::string(kCommunicationFailureText)}));
  EXPECT_TRUE(ui.enabled[Control::Button19]);
  EXPECT_FALSE(ui.timers[Timer::Timer1]);
}

// The failure reset closes the dead connection: while it was held, its lock kept the port from
// every other program and from the panel's own next opening.
TEST_F(ExchangeOnPty, FailureResetLetsGoOfThePort) {
  panel.Button19Click();
  ASSERT_TRUE(ui.enabled[Control::GroupBox2]);
  const std::filesystem::path lock_file = serial::lock_file_of({}, pty.slave_path());
  EXPECT_TRUE(std::filesystem::exists(lock_file));
  pty.hang_up_slave_files();
  panel.Timer1Timer();
  ASSERT_EQ(ui.alerts, (std::vector<std::string>{std::string(kCommunicationFailureText)}));
  EXPECT_FALSE(std::filesystem::exists(lock_file));

  {
    // A lock taken with flock belongs to the open file, so this second opening would clash with a
    // lock the panel still held, even within one process. O_NOCTTY keeps the terminal from
    // becoming the controlling one. The braces close the descriptor, and with it the lock, before
    // the panel opens the port again.
    const posix::FileDescriptor other(
        ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(other);
    EXPECT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0) << "the port is still locked";
  }

  panel.Button19Click();
  EXPECT_EQ(ui.alerts.size(), 1u) << "the same name opens again";
  EXPECT_TRUE(ui.enabled[Control::GroupBox2]);
  EXPECT_EQ(pty.receive(14), bytes_of({10, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 9, 163}));
}

}  // namespace
}  // namespace kelvra::panel
