// The server in this process, as a bridge to other systems uses it: told of every reply and of the
// link's state, and submitting its own commands to the queue.
#include <sstream>

#include "protocol/command_frame.hpp"
#include "protocol/status_frame.hpp"
#include "serial/system_port.hpp"
#include "server/server.hpp"
#include "tests/server/server_fixture.hpp"

namespace kelvra::server::testing {
namespace {

using namespace std::chrono_literals;

struct Recorder final : StatusListener {
  std::vector<std::pair<Frame, Frame>> replies;
  std::vector<std::string> events;
  std::function<void()> on_event;

  void on_reply(const Frame& command, const Frame& reply) override {
    replies.emplace_back(command, reply);
  }
  void on_link_up() override { record("up"); }
  void on_link_down() override { record("down"); }
  void record(const char* event) {
    events.push_back(event);
    if (on_event) on_event();
  }
};

class InProcessServer : public ServerFixture {
 protected:
  // Runs the loop until `stop` is called from a callback, or at most `limit`.
  void run_for(std::chrono::milliseconds limit) {
    const auto guard = loop_.at(EventLoop::Clock::now() + limit, [this] { loop_.stop(); });
    loop_.run();
    loop_.cancel(guard);
  }

  EventLoop loop_;
  serial::SystemPortLayer ports_;
  std::ostringstream log_;
};

TEST_F(InProcessServer, ABridgeIsToldOfEveryReplyAndOfTheLinkAndQueuesItsOwnCommands) {
  start_sim();
  Server server(loop_, ports_, {link_path(), 50ms, 500ms, false}, log_);
  server.add_listener(std::make_unique<UnixListener>(socket_path(), std::nullopt));
  Recorder recorder;
  server.add_status_listener(recorder);
  std::string failure;
  ASSERT_TRUE(server.start(failure)) << failure;
  EXPECT_EQ(recorder.events, std::vector<std::string>{"up"});

  Frame damaged = command(Cmd_Liga, 3);
  damaged[13] ^= 1;
  EXPECT_FALSE(server.submit(damaged, [](const auto&) { FAIL() << "a damaged frame was queued"; }));

  std::optional<Frame> answer;
  const Frame on3 = command(Cmd_Liga, 3);
  ASSERT_TRUE(server.submit(on3, [&](const std::optional<Frame>& reply) {
    answer = reply;
    loop_.stop();
  }));
  run_for(5s);
  ASSERT_TRUE(answer);
  std::uint32_t crc = 0;
  const auto status = Decodifica_Retorno(*answer, crc);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->Saidas[3], 1);
  // The first status poll, then the bridge's own command, both heard.
  ASSERT_GE(recorder.replies.size(), 2u);
  EXPECT_EQ(recorder.replies.back(), std::make_pair(on3, *answer));
  EXPECT_EQ(recorder.replies.front().first[0], Cmd_Atualizar);

  // Polls go on while nobody asks.
  const std::size_t before = recorder.replies.size();
  run_for(300ms);
  EXPECT_GT(recorder.replies.size(), before);

  recorder.on_event = [this] { loop_.stop(); };
  sim_->write_input("hangup\n");
  run_for(5s);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"up", "down"}));
  EXPECT_FALSE(server.link_up());
  EXPECT_FALSE(server.submit(on3, [](const auto&) {}));

  sim_->write_input("replug\n");
  run_for(5s);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"up", "down", "up"}));
  EXPECT_TRUE(server.link_up());
  EXPECT_NE(log_.str().find("the link failed"), std::string::npos) << log_.str();
}

}  // namespace
}  // namespace kelvra::server::testing
