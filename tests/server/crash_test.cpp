// kelvrad killed without a chance to clean up, on the simulated module as on a USB adapter: the
// terminal's exclusive mode goes with its last user, so the next server, or anyone, opens it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

#include "protocol/command_frame.hpp"
#include "protocol/status_frame.hpp"
#include "tests/ctl/ctl_process.hpp"
#include "tests/server/server_fixture.hpp"

namespace kelvra::server::testing {
namespace {

using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

// The errno of an open of `path` by an ordinary user (nobody), 0 when it opened.
int ordinary_user_open(const std::string& path) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(255);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ::_exit(fd >= 0 ? 0 : errno);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The simulator clears the mode when it sees the close, a moment after the holder is gone.
int ordinary_user_open_soon(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  int error = ordinary_user_open(path);
  while (error != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
    error = ordinary_user_open(path);
  }
  return error;
}

TEST_F(ServerFixture, AKilledServerLeavesThePortFreeForTheNextServerAndForAnyUser) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "an ordinary user's opening is tried as nobody (needs root)";
  start_sim();
  // As udev makes an adapter's terminal, so that an ordinary user may open it at all.
  ASSERT_EQ(::chmod(pty_.c_str(), 0666), 0);
  ASSERT_EQ(ordinary_user_open(pty_), 0) << "a free port opens";
  start_server();
  EXPECT_EQ(ordinary_user_open(pty_), EBUSY) << "the server holds the port exclusively";

  server_->signal(SIGKILL);
  ASSERT_TRUE(server_->wait_exit().has_value());
  EXPECT_EQ(ordinary_user_open_soon(pty_), 0) << "the killed server's exclusive mode outlived it";
  const ctl::testing::CtlResult direct =
      ctl::testing::run_ctl({"-p", link_path(), "--direct", "status"});
  EXPECT_EQ(direct.status, 0) << "the port is said to be held: " << direct.errors;

  start_server();
  FrameClient client = this->client();
  std::uint32_t crc = 0;
  const std::optional<Frame> reply = client.exchange(command(Cmd_Atualizar, 0));
  EXPECT_TRUE(reply && Decodifica_Retorno(*reply, crc).has_value());
}

}  // namespace
}  // namespace kelvra::server::testing
