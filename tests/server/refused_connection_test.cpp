// A refused connection says who refused: a server whose link is down, a socket that a server
// which has ended left behind, or a network address where nothing listens.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include "posix/file_descriptor.hpp"
#include "tests/ctl/ctl_process.hpp"
#include "tests/server/server_fixture.hpp"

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

TEST_F(RefusedConnection, ALiveServerWithoutItsLinkThenTheSocketItLeftWhenKilled) {
  start_sim();
  start_server();
  sim_->write_input("hangup\n");
  ASSERT_TRUE(server_->wait_log("the link failed")) << server_->error_text();
  expect_refused({"-p", link_path(), "status"}, kServerSentence, "no server listens");
  expect_refused({"-p", "unix:" + socket_path(), "status"}, kServerSentence, "no server listens");

  // Killed, the server cannot remove its socket.
  server_->signal(SIGKILL);
  ASSERT_TRUE(server_->wait_exit());
  expect_refused({"-p", link_path(), "status"},
                 "no server listens on " + socket_path() +
                     ": the kelvrad that made it has ended. Start kelvrad again, or let "
                     "kelvra-ctl open the port itself with --direct.",
                 kServerSentence);
  expect_refused({"-p", "unix:" + socket_path(), "status"},
                 "the kelvrad that made it has ended. Start kelvrad again.", kServerSentence);
}

TEST_F(RefusedConnection, ANetworkAddressWhereNothingListens) {
  // A port bound and never listened on refuses connections, and no other test can take it.
  const posix::FileDescriptor bound(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(bound.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(bound.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string name = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  expect_refused({"-p", name, "status"},
                 "cannot open " + name +
                     ": nothing listens at that address (ser2net not running, or not serving "
                     "that port?).",
                 "kelvrad");
}

}  // namespace
}  // namespace kelvra::server::testing
