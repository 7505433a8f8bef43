// kelvrad's control socket: one JSON request a line, its reply a line, beside the frame socket and
// for as long as kelvrad runs; and kelvra-ctl's side of it.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <nlohmann/json.hpp>

#include "ctl/control_request.hpp"
#include "posix/wait_fd.hpp"
#include "serial/server_socket.hpp"
#include "tests/server/server_fixture.hpp"

namespace kelvra::server::testing {
namespace {

using namespace std::chrono_literals;

// A raw client of the control socket.
class ControlClient {
 public:
  explicit ControlClient(const std::string& path) : socket_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    connected_ =
        ::connect(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  }
  bool connected() const { return connected_; }
  void send(const std::string& bytes) {
    ASSERT_EQ(::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // The next line, without its end; nothing when the server closed the connection first or none
  // came within a few seconds.
  std::optional<std::string> line() {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
      if (const auto end = received_.find('\n'); end != std::string::npos) {
        std::string line = received_.substr(0, end);
        received_.erase(0, end + 1);
        return line;
      }
      std::error_code error;
      if (posix::wait_fd(socket_.get(), POLLIN, deadline, error) == 0) return std::nullopt;
      char buffer[4096];
      const ssize_t count = ::read(socket_.get(), buffer, sizeof(buffer));
      if (count <= 0) return std::nullopt;
      received_.append(buffer, static_cast<std::size_t>(count));
    }
  }

 private:
  posix::FileDescriptor socket_;
  bool connected_ = false;
  std::string received_;
};

class ControlChannelTest : public ServerFixture {
 protected:
  std::string control_path() const { return serial::control_socket_for(socket_path()); }
};

TEST_F(ControlChannelTest, AnswersEachRequestLineInTurnAndTellsWhatItCannotServe) {
  start_sim();
  start_server();
  ASSERT_EQ(control_path(), run_dir() + "/COM6.control");
  struct stat found {};
  ASSERT_EQ(::stat(control_path().c_str(), &found), 0);
  EXPECT_TRUE(S_ISSOCK(found.st_mode));
  EXPECT_EQ(found.st_mode & 0777, 0660u);

  ControlClient client(control_path());
  ASSERT_TRUE(client.connected());
  // Several requests in one write, the last one split across two.
  client.send("{\"request\":\"server\"}\nnot json\n[1,2]\n{\"request\":\"no such thing\"}\n{\"req");
  client.send("uest\":42}\n");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"port", link_path()},
      {"error", "a request is one JSON object on a line"},
      {"error", "a request is one JSON object on a line"},
      {"error", "this kelvrad does not know the request 'no such thing'"},
      {"error", "a request names what it asks in \"request\""},
  };
  for (const auto& [member, text] : expected) {
    const auto line = client.line();
    ASSERT_TRUE(line) << "no reply for the request answered by " << text;
    const auto reply = nlohmann::json::parse(*line);
    ASSERT_TRUE(reply.contains(member)) << *line;
    EXPECT_EQ(reply[member], text);
  }

  // A request line longer than any request closes that client, and the channel serves the next.
  ControlClient flooding(control_path());
  flooding.send(std::string(64 * 1024, 'x'));
  EXPECT_FALSE(flooding.line());
  ControlClient next(control_path());
  next.send("{\"request\":\"server\"}\n");
  const auto line = next.line();
  ASSERT_TRUE(line);
  EXPECT_EQ(nlohmann::json::parse(*line)["link"], true);
}

TEST_F(ControlChannelTest, KelvraCtlReachesItByTheFrameSocketAndSaysWhenNoServerServesThePort) {
  start_sim();
  start_server();
  std::string failure;
  const auto reply =
      ctl::control_request("unix:" + socket_path(), {{"request", "server"}}, failure);
  ASSERT_TRUE(reply) << failure;
  EXPECT_EQ((*reply)["port"], link_path());

  // A server killed leaves its control socket behind; the next one replaces it.
  server_->signal(SIGKILL);
  ASSERT_TRUE(server_->wait_exit());
  EXPECT_FALSE(ctl::control_request("unix:" + socket_path(), {{"request", "server"}}, failure));
  EXPECT_NE(failure.find(control_path()), std::string::npos) << failure;
  start_server();
  EXPECT_TRUE(ctl::control_request("unix:" + socket_path(), {{"request", "server"}}, failure))
      << failure;

  // An orderly end removes it.
  server_->signal(SIGTERM);
  ASSERT_TRUE(server_->wait_exit());
  struct stat found {};
  EXPECT_NE(::stat(control_path().c_str(), &found), 0);

  // With no server, a port's name reaches nothing.
  EXPECT_FALSE(ctl::control_request(run_dir() + "/NOSUCH", {{"request", "server"}}, failure));
  EXPECT_EQ(failure, "no server (kelvrad) serves " + run_dir() + "/NOSUCH");
}

}  // namespace
}  // namespace kelvra::server::testing
