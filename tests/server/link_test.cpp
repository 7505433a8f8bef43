// The module's link as the server sees it: unplugged and plugged back again and again, and the
// server's own end.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "posix/pseudo_terminal.hpp"
#include "protocol/command_frame.hpp"
#include "protocol/status_frame.hpp"
#include "tests/ctl/ctl_process.hpp"
#include "tests/server/server_fixture.hpp"

namespace kelvra::server::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool good_reply(const std::optional<Frame>& frame) {
  std::uint32_t crc = 0;
  return frame && Decodifica_Retorno(*frame, crc).has_value();
}

// Connects and asks for the status until a good reply comes; the time it took.
std::optional<Clock::duration> first_good_reply(const std::string& socket, FrameClient& client,
                                                Clock::duration limit) {
  const auto start = Clock::now();
  while (Clock::now() - start < limit) {
    client = FrameClient::local(socket);
    if (client.connected() && good_reply(client.exchange(command(Cmd_Atualizar, 0), 1000ms))) {
      return Clock::now() - start;
    }
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

TEST_F(ServerFixture, HangUpAndReplugCyclesBringTheLinkBackEachTimeWithoutLeaks) {
  // Each port hangs up after five replies and a new one comes 100 ms later under the same link.
  start_sim({"--hangup-after", "5", "--replug-after", "100"});
  start_server({"--poll", "50"});
  constexpr int kCycles = 50;
  std::vector<double> back_ms;
  std::optional<std::size_t> descriptors;
  FrameClient client;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    // The simulator prints the name of each new port once its link points at it.
    if (cycle > 0) {
      ASSERT_TRUE(sim_->read_line(5000ms)) << sim_->error_text();
    }
    const auto took = first_good_reply(socket_path(), client, 5s);
    ASSERT_TRUE(took) << server_->error_text();
    back_ms.push_back(std::chrono::duration<double, std::milli>(*took).count());

    const std::size_t now_open = open_descriptors(server_->pid());
    if (!descriptors) descriptors = now_open;
    EXPECT_EQ(now_open, *descriptors);

    // The polls use up the port's replies; the client sees the link fail as a closed connection.
    EXPECT_TRUE(client.closed_by_server(5000ms));
  }
  std::sort(back_ms.begin(), back_ms.end());
  const double median = back_ms[back_ms.size() / 2];
  std::cout << "[ figures  ] first good reply after a replug: median " << median << " ms, max "
            << back_ms.back() << " ms over " << kCycles << " cycles\n";
  EXPECT_LT(median, 1000.0);
}

struct LineSettings {
  termios settings{};
  friend bool operator==(const LineSettings& a, const LineSettings& b) {
    return a.settings.c_iflag == b.settings.c_iflag && a.settings.c_oflag == b.settings.c_oflag &&
           a.settings.c_cflag == b.settings.c_cflag && a.settings.c_lflag == b.settings.c_lflag &&
           cfgetispeed(&a.settings) == cfgetispeed(&b.settings) &&
           cfgetospeed(&a.settings) == cfgetospeed(&b.settings);
  }
};

LineSettings settings_of(const std::string& path) {
  LineSettings line;
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::tcgetattr(fd, &line.settings), 0);
  ::close(fd);
  return line;
}

// Leaves the line at 115200 baud in canonical mode with echo, far from what the server sets.
void set_other_settings(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  termios settings{};
  ASSERT_EQ(::tcgetattr(fd, &settings), 0);
  settings.c_lflag |= ICANON | ECHO;
  ::cfsetspeed(&settings, B115200);
  EXPECT_EQ(::tcsetattr(fd, TCSANOW, &settings), 0);
  ::close(fd);
}

TEST_F(ServerFixture, SigtermRemovesTheSocketAndGivesThePortBackAsItWas) {
  start_sim();
  set_other_settings(pty_);
  const LineSettings before = settings_of(pty_);
  start_server();
  FrameClient client = this->client();
  ASSERT_TRUE(good_reply(client.exchange(command(Cmd_Liga, 4))));
  EXPECT_FALSE(settings_of(pty_) == before) << "the server set the line";

  server_->signal(SIGTERM);
  EXPECT_EQ(server_->wait_exit(), 0) << server_->error_text();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socket_path())));
  EXPECT_TRUE(client.closed_by_server(1000ms));
  EXPECT_TRUE(settings_of(pty_) == before);

  const ctl::testing::CtlResult direct = ctl::testing::run_ctl({"-p", link_path(), "status"});
  EXPECT_EQ(direct.status, 0) << direct.errors;
  EXPECT_NE(direct.output.find("on: 4"), std::string::npos) << direct.output;
}

TEST_F(ServerFixture, ASocketThatCannotBeMadeAgainIsLoggedOnceWhileTheServerTriesAgain) {
  start_sim({"--replug-after", "1000"});
  start_server();
  sim_->write_input("hangup\n");
  ASSERT_TRUE(server_->wait_log("the link failed")) << server_->error_text();
  // A file that is no socket where the socket goes: the server has the port back, but cannot
  // listen there.
  std::filesystem::remove(socket_path());
  { std::ofstream(socket_path()) << "x"; }
  ASSERT_TRUE(server_->wait_log("cannot listen")) << server_->error_text();
  // Several attempts, 500 ms apart, find the same.
  std::this_thread::sleep_for(1600ms);
  std::filesystem::remove(socket_path());
  ASSERT_TRUE(server_->wait_log("the port is open again")) << server_->error_text();
  const std::string log = server_->error_text();
  EXPECT_EQ(log.find("cannot listen"), log.rfind("cannot listen")) << log;
  EXPECT_TRUE(good_reply(client().exchange(command(Cmd_Atualizar, 0))));
}

TEST_F(ServerFixture, ASecondServerOnTheSamePortIsRefused) {
  start_sim();
  start_server();
  ServerProcess second({"--socket", (folder_ / "other.sock").string(), link_path()}, run_dir());
  EXPECT_EQ(second.wait_exit(), 3);
  EXPECT_NE(second.error_text().find("cannot open the port"), std::string::npos)
      << second.error_text();
  EXPECT_TRUE(good_reply(client().exchange(command(Cmd_Atualizar, 0))));
}

TEST_F(ServerFixture, ASocketThatALiveServerHoldsIsNotTakenOver) {
  start_sim();
  start_server();
  const posix::PseudoTerminal other = posix::open_pseudo_terminal();
  ServerProcess second({"--socket", socket_path(), other.slave_path}, run_dir());
  EXPECT_EQ(second.wait_exit(), 3);
  EXPECT_NE(second.error_text().find("cannot listen"), std::string::npos) << second.error_text();
  EXPECT_TRUE(good_reply(client().exchange(command(Cmd_Atualizar, 0))));
}

}  // namespace
}  // namespace kelvra::server::testing
