// kelvrad with its MQTT bridge, the simulated module and a real mosquitto, as a user runs them.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "protocol/command_frame.hpp"
#include "protocol/status_frame.hpp"
#include "tests/mqtt/bad_payloads.hpp"
#include "tests/mqtt/mosquitto_broker.hpp"
#include "tests/mqtt/mqtt_observer.hpp"
#include "tests/server/server_fixture.hpp"

namespace kelvra::mqtt {
namespace {

using namespace std::chrono_literals;
using testing::Clock;
using testing::MosquittoBroker;
using testing::MqttObserver;

constexpr auto kWait = 5s;     // far beyond any step; only a fault reaches it
constexpr auto kPoll = 250ms;  // no shorter than kelvrad's default poll, for loose bounds

class KelvradMqtt : public server::testing::ServerFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(broker_.ready());
    ASSERT_TRUE(observer_.wait_connected());
    start_sim();
    start_server({"--mqtt", broker_.url(), "--mqtt-id", "T3"});
    // The bridge may connect before the server says it serves, a line the start has read already.
    if (server_->error_text().find("MQTT: connected") == std::string::npos) {
      ASSERT_TRUE(server_->wait_log("MQTT: connected")) << server_->error_text();
    }
    ASSERT_TRUE(wait("availability", "online")) << server_->error_text();
  }

  std::optional<testing::Received> wait(const std::string& topic,
                                        const std::optional<std::string>& payload,
                                        std::size_t from = 0) {
    return observer_.wait_for("kelvra/T3/" + topic, payload, kWait, from);
  }
  std::size_t mark() { return observer_.received().size(); }
  void publish(const std::string& topic, const std::string& payload) {
    observer_.publish("kelvra/T3/" + topic, payload);
  }
  // The simulator's own account of its outputs, "1000 00000000 00000000".
  std::string sim_outputs() {
    sim_->write_input("out?\n");
    const auto line = sim_->read_line(kWait);
    return line && line->starts_with("out: ") ? line->substr(5) : "(no answer)";
  }

  MosquittoBroker broker_;
  MqttObserver observer_{broker_.port()};
};

TEST_F(KelvradMqtt, EveryPointsStateAndTheDiscoveryAtStart) {
  for (int n = 1; n <= kPoints; ++n) {
    EXPECT_TRUE(wait("output/" + std::to_string(n), "OFF")) << n;
    EXPECT_TRUE(wait("input/" + std::to_string(n), "OFF")) << n;
  }
  EXPECT_TRUE(
      observer_.wait_for("homeassistant/switch/kelvra_T3/output_20/config", std::nullopt, kWait));
}

TEST_F(KelvradMqtt, SetPulseAndPatternReachTheModule) {
  std::size_t from = mark();
  publish("output/3/set", "ON");
  const auto on = wait("output/3", "ON", from);
  ASSERT_TRUE(on);
  EXPECT_EQ(sim_outputs(), "0010 00000000 00000000");

  from = mark();
  publish("output/7/pulse", "500");
  const auto pulse_on = wait("output/7", "ON", from);
  ASSERT_TRUE(pulse_on);
  const auto pulse_off = wait("output/7", "OFF", from);
  ASSERT_TRUE(pulse_off);
  const auto lasted = pulse_off->when - pulse_on->when;
  // Seen through polls: the pulse's 500 ms give or take a poll, and a loose margin for a busy
  // machine.
  EXPECT_GT(lasted, 500ms - kPoll - 100ms);
  EXPECT_LT(lasted, 500ms + 2 * kPoll + 1s);

  from = mark();
  publish("outputs/set", "00000000000000000011");
  EXPECT_TRUE(wait("output/19", "ON", from));
  EXPECT_TRUE(wait("output/20", "ON", from));
  EXPECT_TRUE(wait("output/3", "OFF", from));
  EXPECT_EQ(sim_outputs(), "0000 00000000 00000011");
}

TEST_F(KelvradMqtt, AnInputChangeIsPublishedWithinAPoll) {
  const std::size_t from = mark();
  const auto changed = Clock::now();
  sim_->write_input("in 5 1\n");
  const auto input = wait("input/5", "ON", from);
  ASSERT_TRUE(input);
  // One poll plus 100 ms, as the module's own poll allows; far more only on a machine stalled.
  EXPECT_LT(input->when - changed, kPoll + 100ms + 1s);
}

TEST_F(KelvradMqtt, BadPayloadsChangeNothingOnTheModule) {
  ASSERT_TRUE(wait("output/1", "OFF"));
  const std::string before = sim_outputs();
  for (const testing::BadPayload& c : testing::bad_payloads()) {
    publish(c.subtopic, c.payload);
    EXPECT_TRUE(server_->wait_log("nothing sent")) << c.subtopic;
  }
  std::this_thread::sleep_for(2 * kPoll);
  EXPECT_EQ(sim_outputs(), before);
}

TEST_F(KelvradMqtt, OfflineWhileUnpluggedAndEveryStateAgainAfter) {
  sim_->write_input("in 2 1\n");
  ASSERT_TRUE(wait("input/2", "ON"));
  std::size_t from = mark();
  const auto unplugged = Clock::now();
  sim_->write_input("hangup\n");
  const auto offline = wait("availability", "offline", from);
  ASSERT_TRUE(offline);
  EXPECT_LT(offline->when - unplugged, 2 * kPoll + 1s);
  // Nothing is sent while the module's state is unknown, not even once the port is back.
  publish("output/3/set", "ON");
  EXPECT_TRUE(server_->wait_log("link is down")) << server_->error_text();

  from = mark();
  sim_->write_input("replug\n");
  ASSERT_TRUE(sim_->read_line(kWait));
  EXPECT_TRUE(wait("availability", "online", from));
  for (int n = 1; n <= kPoints; ++n) {
    EXPECT_TRUE(wait("input/" + std::to_string(n), n == 2 ? "ON" : "OFF", from)) << n;
    EXPECT_TRUE(wait("output/" + std::to_string(n), "OFF", from)) << n;
  }
}

TEST_F(KelvradMqtt, TheBrokerSendsTheWillWhenTheServerIsKilled) {
  const std::size_t from = mark();
  server_->signal(SIGKILL);
  ASSERT_TRUE(server_->wait_exit());
  EXPECT_TRUE(wait("availability", "offline", from));
}

TEST_F(KelvradMqtt, EndedBySigtermItSaysOfflineItself) {
  const std::size_t from = mark();
  server_->signal(SIGTERM);
  ASSERT_EQ(server_->wait_exit(), 0);
  EXPECT_TRUE(wait("availability", "offline", from));
}

TEST_F(KelvradMqtt, LocalClientsAreServedWhileTheBrokerIsAway) {
  broker_.stop();
  ASSERT_TRUE(server_->wait_log("lost the broker"));
  EXPECT_TRUE(server_->wait_log("MQTT: cannot reach the broker 127.0.0.1:" +
                                std::to_string(broker_.port()) + ": Connection refused"))
      << "every failed attempt says why";
  auto local = client();
  ASSERT_TRUE(local.connected());
  std::uint32_t crc = 0;
  const auto reply =
      local.exchange(Monta_Comando(Cmd_Liga, 4, PackedBits{0x08, 0, 0}, 10, crc), 1000ms);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(Decodifica_Retorno(*reply, crc).has_value());

  ASSERT_TRUE(broker_.start());
  MqttObserver observer(broker_.port(), "after-restart");
  ASSERT_TRUE(observer.wait_connected());
  EXPECT_TRUE(observer.wait_for("kelvra/T3/output/4", "ON", 10s));
  EXPECT_TRUE(observer.wait_for("kelvra/T3/availability", "online", 10s));
}

// A broker that is away when kelvrad starts: the first attempt says why at once, and the server
// serves all the same.
using KelvradWithoutBroker = server::testing::ServerFixture;
TEST_F(KelvradWithoutBroker, ABrokerAwayAtTheStartIsSaidWhyAtOnce) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.ready());
  broker.stop();
  start_sim();
  start_server({"--mqtt", broker.url()});
  const std::string reason =
      "MQTT: cannot reach the broker 127.0.0.1:" + std::to_string(broker.port()) +
      ": Connection refused; trying again";
  if (server_->error_text().find(reason) == std::string::npos) {
    EXPECT_TRUE(server_->wait_log(reason, 2s)) << server_->error_text();
  }
}

}  // namespace
}  // namespace kelvra::mqtt
