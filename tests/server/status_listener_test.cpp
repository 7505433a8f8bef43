// The server in this process, as a front end uses it: subscribed to the hub, told of the link and
// of each change the module reports, and submitting its own typed commands to the queue.
#include <sstream>

#include "protocol/module_command.hpp"
#include "protocol/module_snapshot.hpp"
#include "serial/system_port.hpp"
#include "server/server.hpp"
#include "tests/server/server_fixture.hpp"

namespace kelvra::server::testing {
namespace {

using namespace std::chrono_literals;

struct Told {
  ModuleSnapshot state;
  StateChanges changes;
};

struct Recorder final : StateSubscriber {
  std::vector<Told> told;
  std::vector<std::string> events;  // the flips: up, down, known, unknown
  std::function<void()> on_told;

  void on_state(const ModuleSnapshot& state, const StateChanges& changes) override {
    told.push_back({state, changes});
    if (changes.link) events.push_back(state.link_up ? "up" : "down");
    if (changes.known) events.push_back(state.status ? "known" : "unknown");
    if (on_told) on_told();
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
  // Runs the loop until the recorder is told something that `fits`, or at most `limit`.
  bool run_until(Recorder& recorder, const std::function<bool(const Told&)>& fits,
                 std::chrono::milliseconds limit) {
    bool found = false;
    recorder.on_told = [&] {
      if (fits(recorder.told.back())) {
        found = true;
        loop_.stop();
      }
    };
    run_for(limit);
    recorder.on_told = nullptr;
    return found;
  }

  EventLoop loop_;
  serial::SystemPortLayer ports_;
  std::ostringstream log_;
};

TEST_F(InProcessServer, AFrontEndIsToldOfTheLinkAndOfChangesAndQueuesItsOwnCommands) {
  start_sim();
  Server server(loop_, ports_, {link_path(), 50ms, 500ms, false}, log_);
  server.add_listener(std::make_unique<UnixListener>(socket_path(), std::nullopt));
  Recorder recorder;
  server.hub().subscribe(recorder);
  ASSERT_EQ(recorder.told.size(), 1u) << "a full snapshot at once";
  EXPECT_FALSE(recorder.told.front().state.link_up);
  EXPECT_EQ(recorder.told.front().changes.outputs, StateChanges::kEveryPoint);
  std::string failure;
  ASSERT_TRUE(server.start(failure)) << failure;
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"down", "unknown", "up"}));

  for (const ModuleCommand& beyond :
       {ModuleCommand{SwitchOutput{21, true}}, ModuleCommand{SwitchOutput{0, false}},
        ModuleCommand{PulseOutput{3, 0}}, ModuleCommand{PulseOutput{3, 256}}}) {
    EXPECT_FALSE(
        server.submit(beyond, {}, [](const auto&) { FAIL() << "a command beyond the module"; }));
  }

  std::optional<Retorno_Modulo> answer;
  ASSERT_TRUE(
      server.submit(SwitchOutput{3, true}, {}, [&](const std::optional<Retorno_Modulo>& status) {
        answer = status;
        loop_.stop();
      }));
  run_for(5s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Saidas[3], 1);
  // The first status poll made the state known, every point with it; the command changed one.
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"down", "unknown", "up", "known"}));
  ASSERT_GE(recorder.told.size(), 4u);
  const Told& switched = recorder.told.back();
  EXPECT_EQ(switched.changes.outputs, 1u << 2);
  EXPECT_EQ(switched.changes.inputs, 0u);
  ASSERT_TRUE(switched.state.status);
  EXPECT_EQ(switched.state.status->Saidas[3], 1);

  // Polls go on while nobody asks: an input's change is heard, and nothing but it.
  const std::size_t before = recorder.told.size();
  sim_->write_input("in 5 1\n");
  ASSERT_TRUE(run_until(
      recorder, [](const Told& t) { return t.changes.inputs != 0; }, 5s));
  EXPECT_EQ(recorder.told.size(), before + 1) << "only real changes are told";
  EXPECT_EQ(recorder.told.back().changes.inputs, 1u << 4);
  EXPECT_EQ(recorder.told.back().changes.outputs, 0u);

  sim_->write_input("hangup\n");
  ASSERT_TRUE(run_until(
      recorder, [](const Told& t) { return t.changes.link; }, 5s));
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"down", "unknown", "up", "known", "down", "unknown"}));
  EXPECT_FALSE(recorder.told.back().state.status) << "last-known values are not served as current";
  EXPECT_FALSE(server.link_up());
  EXPECT_FALSE(server.submit(SwitchOutput{3, true}, {}, [](const auto&) {}));

  sim_->write_input("replug\n");
  ASSERT_TRUE(run_until(
      recorder, [](const Told& t) { return t.changes.known; }, 5s));
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"down", "unknown", "up", "known", "down",
                                                       "unknown", "up", "known"}));
  EXPECT_TRUE(server.link_up());
  EXPECT_EQ(recorder.told.back().changes.inputs, StateChanges::kEveryPoint);
  EXPECT_NE(log_.str().find("the link failed"), std::string::npos) << log_.str();
  server.hub().unsubscribe(recorder);
}

// A local listener with a TCP listener's kind of limits, short enough for a test.
class QuietLimitedListener final : public Listener {
 public:
  explicit QuietLimitedListener(std::string path) : inner_(std::move(path), std::nullopt) {}
  bool open(std::error_code& error) override { return inner_.open(error); }
  void close() override { inner_.close(); }
  int fd() const override { return inner_.fd(); }
  const std::string& name() const override { return inner_.name(); }
  ClientLimits limits() const override { return {2, 300ms}; }

 private:
  UnixListener inner_;
};

TEST_F(InProcessServer, AListenersQuietClientsGoAfterItsIdleTimeAndItsLimitHolds) {
  start_sim();
  Server server(loop_, ports_, {link_path(), 50ms, 500ms, false}, log_);
  server.add_listener(std::make_unique<QuietLimitedListener>(socket_path()));
  std::string failure;
  ASSERT_TRUE(server.start(failure)) << failure;

  FrameClient quiet = client();
  FrameClient talking = client();
  FrameClient third = client();
  ASSERT_TRUE(quiet.connected() && talking.connected() && third.connected());
  // The talking client sends a status request every 100 ms while the loop runs.
  std::function<void()> talk = [&] {
    talking.send(command(Cmd_Atualizar, 0));
    loop_.at(EventLoop::Clock::now() + 100ms, talk);
  };
  talk();
  run_for(1000ms);
  EXPECT_TRUE(third.closed_by_server(0ms)) << "a client past the limit is refused";
  EXPECT_TRUE(quiet.closed_by_server(0ms)) << log_.str();
  EXPECT_FALSE(talking.closed_by_server(0ms)) << log_.str();
  EXPECT_NE(log_.str().find("sent nothing for 300 ms"), std::string::npos) << log_.str();
  EXPECT_NE(log_.str().find("2 clients are connected there"), std::string::npos) << log_.str();
}

}  // namespace
}  // namespace kelvra::server::testing
