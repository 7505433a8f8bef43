// kelvrad's command line, its socket's permissions and its TCP listeners.
#include <grp.h>
#include <sys/stat.h>

#include "protocol/command_frame.hpp"
#include "protocol/status_frame.hpp"
#include "tests/server/server_fixture.hpp"

namespace kelvra::server::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST_F(ServerFixture, CommandLinesThatCannotServeEndWithTheirReason) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"help", {"--help"}, 0, "Usage: kelvrad"},
      {"version", {"--version"}, 0, "kelvrad " KELVRA_VERSION},
      {"no port", {}, 2, "no PORT given"},
      {"two ports", {"COM6", "COM7"}, 2, "one PORT only"},
      {"unknown option", {"--baud", "9600", "COM6"}, 2, "unknown option '--baud'"},
      {"poll negative", {"--poll", "-1", "COM6"}, 2, "option '--poll'"},
      {"poll too long", {"--poll", "86400001", "COM6"}, 2, "option '--poll'"},
      {"poll not a number", {"--poll=fast", "COM6"}, 2, "option '--poll'"},
      {"listen without a port", {"--listen", "127.0.0.1", "COM6"}, 2, "option '--listen'"},
      {"no such group", {"--group", "no-such-group-here", "COM6"}, 2, "no group"},
      {"a Modbus unit without Modbus",
       {"--modbus-unit", "3", "COM6"},
       2,
       "option '--modbus-unit' needs '--modbus HOST:PORT'"},
      {"a Modbus unit beyond 255",
       {"--modbus", "127.0.0.1:1502", "--modbus-unit", "256", "COM6"},
       2,
       "option '--modbus-unit': expected a unit id from 0 to 255, got '256'"},
      {"no Modbus idle time",
       {"--modbus", "127.0.0.1:1502", "--modbus-idle", "0", "COM6"},
       2,
       "option '--modbus-idle'"},
      {"Modbus without a port", {"--modbus", "127.0.0.1", "COM6"}, 2, "option '--modbus'"},
      {"no history days", {"--history-days", "0", "COM6"}, 2, "option '--history-days'"},
      {"history days not a number",
       {"--history-days", "a month", "COM6"},
       2,
       "option '--history-days': expected a whole number of days from 1 to 36600, got 'a month'"},
      {"an empty history path", {"--history=", "COM6"}, 2, "option '--history' is empty"},
      {"an HTTP token without HTTP",
       {"--http-token-file", "token", "COM6"},
       2,
       "option '--http-token-file' needs '--http HOST:PORT'"},
      {"an HTTP certificate without its key",
       {"--http", "127.0.0.1:8080", "--http-cert", "cert.pem", "COM6"},
       2,
       "option '--http-cert' needs '--http-key FILE'"},
      {"HTTP for other machines without a token",
       {"--http", "0.0.0.0:8080", "COM6"},
       2,
       "0.0.0.0:8080 can be reached from other machines: it needs '--http-token-file FILE'"},
      {"no such HTTP token file",
       {"--http", "127.0.0.1:8080", "--http-token-file", (folder_ / "missing").string(), "COM6"},
       2,
       "option '--http-token-file': cannot read '" + (folder_ / "missing").string() + "'"},
      {"no such device", {(folder_ / "missing").string()}, 3, "cannot open the port"},
      {"no such device under /dev",
       {"COM6-not-here"},
       3,
       "COM6-not-here (/dev/COM6-not-here): cannot open the port: No such file or directory"},
      {"no such certificate authority file",
       {"--mqtt", "mqtts://127.0.0.1", "--mqtt-cafile", (folder_ / "missing.crt").string(), "COM6"},
       1,
       "cannot use the certificate authority file '" + (folder_ / "missing.crt").string() +
           "': No such file or directory"},
      {"not a serial port", {"/dev/null"}, 3, "not a serial port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerProcess server(c.args, run_dir());
    EXPECT_EQ(server.wait_exit(), c.status);
    // Help and version go to standard output, which the test does not keep.
    if (c.status != 0) {
      EXPECT_NE(server.error_text().find(c.says), std::string::npos) << server.error_text();
    }
  }
}

TEST_F(ServerFixture, TheSocketTakesThePortsGroupOrTheOneNamedWithMode0660) {
  start_sim();
  struct stat device {};
  // The group of a pseudo-terminal depends on the host, so the expected value is read from the
  // device and not written down.
  ASSERT_EQ(::stat(pty_.c_str(), &device), 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    gid_t group;
  };
  const std::vector<Case> cases = {
      {"the device's group", {}, device.st_gid},
      {"a group named", {"--group", "root"}, 0},
      {"a group by number", {"--group", "0"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_server(c.args);
    struct stat socket {};
    ASSERT_EQ(::stat(socket_path().c_str(), &socket), 0);
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));
    // The mask drops the file type and keeps the permission bits together with setuid, setgid and
    // sticky, so none of these three may be set either.
    EXPECT_EQ(socket.st_mode & 07777, 0660u);
    EXPECT_EQ(socket.st_gid, c.group);
    // Ends this server before the next round. start_server builds the new process before its
    // assignment destroys the old one, so without this line two servers would share one link and
    // one socket path.
    server_.reset();
  }
}

TEST_F(ServerFixture, ServesOnTcpAndWarnsWhenOtherMachinesCanReachIt) {
  start_sim();
  const std::uint16_t port = free_tcp_port();
  start_server({"--listen", "127.0.0.1:" + std::to_string(port)});
  FrameClient client = FrameClient::tcp("127.0.0.1", port);
  ASSERT_TRUE(client.connected()) << client.error().message();
  std::uint32_t crc = 0;
  const auto reply = client.exchange(command(Cmd_Liga, 9));
  ASSERT_TRUE(reply);
  const auto status = Decodifica_Retorno(*reply, crc);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->Saidas[9], 1);
  EXPECT_EQ(server_->error_text().find("warning"), std::string::npos);

  // Both kinds of TCP address warn alike.
  for (const std::string option : {"--listen", "--modbus"}) {
    SCOPED_TRACE(option);
    server_.reset();
    const std::string open_address = "0.0.0.0:" + std::to_string(free_tcp_port());
    start_server({option, open_address});
    EXPECT_NE(server_->error_text().find("warning: " + open_address), std::string::npos)
        << server_->error_text();
  }
}

TEST_F(ServerFixture, IdleTcpConnectionsLockOutNeitherLocalClientsNorEachOther) {
  start_sim();
  const std::uint16_t port = free_tcp_port();
  start_server({"--listen", "127.0.0.1:" + std::to_string(port)});
  std::vector<FrameClient> local;
  for (int i = 0; i < 60; ++i) {
    local.push_back(client());
    ASSERT_TRUE(local.back().connected()) << i;
  }
  std::vector<FrameClient> tcp;
  for (int i = 0; i < 20; ++i) {
    tcp.push_back(FrameClient::tcp("127.0.0.1", port));
    ASSERT_TRUE(tcp.back().connected()) << i;
  }
  // The first 16 are kept; every one past them is closed at once.
  std::string fates;
  for (FrameClient& one : tcp) fates += one.closed_by_server(100ms) ? 'x' : 'k';
  EXPECT_EQ(fates, std::string(16, 'k') + std::string(4, 'x'));
  EXPECT_TRUE(server_->wait_log("refused a client on 127.0.0.1:" + std::to_string(port) +
                                ": 16 clients are connected there"));

  // The local socket keeps its own limit, and serves.
  FrameClient newcomer = client();
  ASSERT_TRUE(newcomer.connected());
  EXPECT_TRUE(newcomer.exchange(command(Cmd_Atualizar, 0)));
  // So does a TCP client once one of the idle ones has gone (which the server sees in its own
  // time: a connection that comes first is still refused).
  tcp.erase(tcp.begin());
  bool served = false;
  for (const auto deadline = Clock::now() + 10s; !served && Clock::now() < deadline;) {
    FrameClient after = FrameClient::tcp("127.0.0.1", port);
    served = after.exchange(command(Cmd_Atualizar, 0), 500ms).has_value();
  }
  EXPECT_TRUE(served);
}

}  // namespace
}  // namespace kelvra::server::testing
