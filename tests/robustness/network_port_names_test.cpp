#include <gtest/gtest.h>
#include <netdb.h>

#include <chrono>
#include <string>
#include <vector>

#include "panel/messages.hpp"
#include "panel/panel.hpp"
#include "serial/serial_link.hpp"
#include "serial/system_port.hpp"
#include "serial/tcp_error.hpp"
#include "tests/support/fake_panel_ui.hpp"
#include "tests/support/ser2net_process.hpp"

namespace kelvra::panel {
namespace {

using serial::OpenStep;
using serial::TcpError;
using testing::FakePanelUi;

// Every network name that opens nothing gives the panel's open-failure box and leaves the name
// editable, and the opening says why in words a command-line tool can print: a slip in the name is
// told apart from a host that is not there and from a port nobody serves.
TEST(NetworkPortNames, EachNameThatOpensNothingGivesTheAlertaAndItsOwnReason) {
  // A TcpError converts to std::error_code in the rows, so the comparison below covers the
  // category as well as the number.
  struct Row {
    std::string name;
    std::error_code error;
    std::string reason;
  };
  // The port is picked at run time because a fixed number might be in use; the refusal expected in
  // the last row needs a port on which nobody listens.
  const std::string closed_port =
      "tcp://127.0.0.1:" + std::to_string(testing::free_loopback_port());
  const std::vector<Row> rows = {
      {"tcp://127.0.0.1", TcpError::MissingPort, "no port after the host (tcp://HOST:PORT)"},
      {"tcp://127.0.0.1:0", TcpError::PortOutOfRange, "the port is not from 1 to 65535"},
      {"tcp://127.0.0.1:70000", TcpError::PortOutOfRange, "the port is not from 1 to 65535"},
      {"tcp://127.0.0.1:port", TcpError::PortNotANumber, "the port is not a decimal number"},
      {"tcp://", TcpError::MissingHost, "no host in the network port name"},
      {"tcp://plant pc 3:3001", TcpError::BadHost,
       "the host is neither a host name nor an IPv4 address"},
      {"tcp://::1:3001", TcpError::UnbracketedIpv6,
       "an IPv6 address goes between brackets (tcp://[ADDRESS]:PORT)"},
      {"tcp://[::1]x", TcpError::NotATcpName,
       "not a network port name of the form tcp://HOST:PORT"},
      {"tcp://plant-pc-3.invalid:3001",
       {EAI_NONAME, serial::resolver_category()},
       ::gai_strerror(EAI_NONAME)},
      {closed_port, std::make_error_code(std::errc::connection_refused), "Connection refused"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    serial::SystemPortLayer ports;
    serial::SerialLink link(ports);
    const auto start = std::chrono::steady_clock::now();
    // A malformed name, an unknown host and a refused connection all report the CreateFile step,
    // so only the error code tells them apart. The two-second limit catches a name that waits for
    // a network time-out.
    const serial::OpenResult opened = link.Abre_Porta(row.name);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(opened.failed, OpenStep::CreateFile);
    EXPECT_EQ(opened.error, row.error);
    EXPECT_EQ(opened.error.message(), row.reason);
    EXPECT_FALSE(link.holds_connection());

    FakePanelUi ui;
    Panel panel(ui, ports);
    ui.edit3 = row.name;
    panel.Button19Click();
    EXPECT_EQ(ui.alerts, std::vector<std::string>{std::string(kOpenFailureText)});
    EXPECT_EQ(ui.log, std::vector<std::string>{"alerta"}) << "no control is touched";
    // The link keeps the name even though nothing was opened.
    EXPECT_EQ(panel.link().CommPort(), row.name);
  }
}

}  // namespace
}  // namespace kelvra::panel
