// A refused connection says who refused: a server whose link is down (it holds its socket's lock,
// so its clients never open the port under it), a socket that a server which has ended left behind
// (passed by when the port is named, so the port is opened directly), or a network address where
// nothing listens.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <filesystem>

#include "posix/file_descriptor.hpp"
#include "tests/ctl/ctl_process.hpp"
#include "tests/server/server_fixture.hpp"
#include "tests/support/refusing_port.hpp"

namespace kelvra::server::testing {
namespace {

using ctl::testing::CtlResult;
using ctl::testing::run_ctl;

class RefusedConnection : public ServerFixture {
 protected:
  std::vector<std::string> environment() const { return {"KELVRA_RUN_DIR=" + run_dir()}; }

  void expect_refused(const std::vector<std::string>& args, const std::string& says,
                      const std::string& never_says) {
    const CtlResult result = run_ctl(args, environment());
    EXPECT_EQ(result.status, 3) << result.errors;
    EXPECT_NE(result.errors.find(says), std::string::npos) << result.errors;
    EXPECT_EQ(result.errors.find(never_says), std::string::npos) << result.errors;
  }

  static constexpr const char* kServerSentence = "its server (kelvrad) has lost the module's link";
};

TEST_F(RefusedConnection, ALiveServerWithoutItsLinkKeepsItsClientsAndThePortItsOwn) {
  // The port comes back 3 s after the hang-up, under the same name.
  start_sim({"--replug-after", "3000"});
  start_server();
  sim_->write_input("hangup\n");
  ASSERT_TRUE(server_->wait_log("the link failed")) << server_->error_text();
  expect_refused({"-p", link_path(), "status"}, kServerSentence, "no server listens");
  expect_refused({"-p", "unix:" + socket_path(), "status"}, kServerSentence, "no server listens");

  // Nobody took the port from under it: the server has it back and serves its clients.
  ASSERT_TRUE(server_->wait_log("the port is open again")) << server_->error_text();
  const CtlResult served = run_ctl({"-p", link_path(), "status"}, environment());
  EXPECT_EQ(served.status, 0) << served.errors;
  const CtlResult bypass = run_ctl({"-p", link_path(), "--direct", "status"}, environment());
  EXPECT_EQ(bypass.status, 5) << bypass.errors;
}

TEST_F(RefusedConnection, TheSocketOfAKilledServerIsPassedByAndReplacedAtTheNextStart) {
  start_sim();
  // Killed with no status request of its own on the line, so that no late reply to it can come
  // between kelvra-ctl's command and its answer: its first poll answered, the next one far off.
  start_server({"--poll", "600000", "--verbose"});
  ASSERT_TRUE(server_->wait_log("poll: ")) << server_->error_text();
  // Killed, the server cannot remove its socket; nobody holds its lock any more.
  server_->signal(SIGKILL);
  ASSERT_TRUE(server_->wait_exit());
  ASSERT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(socket_path())));

  // Named by the port, the module is reached on the port itself.
  const CtlResult direct = run_ctl({"-p", link_path(), "on", "7"}, environment());
  EXPECT_EQ(direct.status, 0) << direct.errors;
  EXPECT_NE(direct.output.find("on: 7"), std::string::npos) << direct.output;
  // Named by the socket, the socket is what was asked for.
  expect_refused({"-p", "unix:" + socket_path(), "status"},
                 "no server listens on " + socket_path() +
                     ": the kelvrad that made it has ended. Start kelvrad again.",
                 kServerSentence);

  start_server();
  const CtlResult served = run_ctl({"-p", "unix:" + socket_path(), "status"}, environment());
  EXPECT_EQ(served.status, 0) << served.errors;
  EXPECT_NE(served.output.find("on: 7"), std::string::npos) << served.output;
}

TEST_F(RefusedConnection, ANetworkAddressWhereNothingListens) {
  const kelvra::testing::RefusingPort refusing;
  ASSERT_TRUE(refusing.bound());
  const std::string name = "tcp://127.0.0.1:" + std::to_string(refusing.port());
  expect_refused({"-p", name, "status"},
                 "cannot open " + name +
                     ": nothing listens at that address (ser2net not running, or not serving "
                     "that port?).",
                 "kelvrad");
}

}  // namespace
}  // namespace kelvra::server::testing
