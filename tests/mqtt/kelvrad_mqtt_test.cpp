// kelvrad with its MQTT bridge, the simulated module and a real mosquitto, as a user runs them.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

#include "posix/file_descriptor.hpp"
#include "protocol/command_frame.hpp"
#include "protocol/status_frame.hpp"
#include "tests/mqtt/bad_payloads.hpp"
#include "tests/mqtt/mosquitto_broker.hpp"
#include "tests/mqtt/mqtt_observer.hpp"
#include "tests/server/server_fixture.hpp"
#include "tests/support/refusing_port.hpp"

namespace kelvra::mqtt {
namespace {

using namespace std::chrono_literals;
using testing::Clock;
using testing::MosquittoBroker;
using testing::MqttObserver;

constexpr auto kWait = 5s;     // far beyond any step; only a fault reaches it
constexpr auto kPoll = 250ms;  // no shorter than kelvrad's default poll, for loose bounds

// Command frames (no status requests) the simulator read, in its verbose log, from `from` on.
std::vector<int> commands_read(const std::string& log, std::size_t from) {
  std::vector<int> codes;
  std::istringstream lines(log.substr(std::min(from, log.size())));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("rx ") && std::stoi(line.substr(3)) != 10) {
      codes.push_back(std::stoi(line.substr(3)));
    }
  }
  return codes;
}

class KelvradMqtt : public server::testing::ServerFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(broker_.ready());
    ASSERT_TRUE(observer_.wait_connected());
    if (!plant_.empty()) std::ofstream(folder_ / "COM6.conf") << plant_;
    start_sim(sim_args_);
    start_server({"--mqtt", broker_.url(), "--mqtt-id", "T3"});
    // The bridge may connect before the server says it serves, a line the start has read already.
    if (server_->error_text().find("MQTT: connected") == std::string::npos) {
      ASSERT_TRUE(server_->wait_log("MQTT: connected")) << server_->error_text();
    }
    ASSERT_TRUE(wait("availability", "online")) << server_->error_text();
  }

  // `from` is an index into the messages the observer has kept. With 0 the search includes those
  // that arrived before the call, which suits states published once at the start.
  std::optional<testing::Received> wait(const std::string& topic,
                                        const std::optional<std::string>& payload,
                                        std::size_t from = 0) {
    return observer_.wait_for("kelvra/T3/" + topic, payload, kWait, from);
  }
  // The count so far is the index of the next message: with 45 kept, the search starts at the
  // 46th. Take it before the action under test, or an old "OFF" may pass for the new one.
  std::size_t mark() { return observer_.received().size(); }
  void publish(const std::string& topic, const std::string& payload) {
    observer_.publish("kelvra/T3/" + topic, payload);
  }
  // The simulator's own account of its outputs, "1000 00000000 00000000".
  std::string sim_outputs() {
    sim_->write_input("out?\n");
    const auto line = sim_->read_line(kWait);
    // A timeout or an unexpected line becomes a text that equals no pattern, so the comparison in
    // the test fails and shows it.
    return line && line->starts_with("out: ") ? line->substr(5) : "(no answer)";
  }

  std::string plant_;                  // the port's plant file, when not empty
  std::vector<std::string> sim_args_;  // beyond the fixture's own
  // broker_ has to be declared before observer_, whose initializer reads its port. Destruction
  // runs the other way, so the observer goes before its broker.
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

  // A new mark keeps the "OFF" that output 7 published at the start from being taken for the end
  // of this pulse.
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
  // With these constants the accepted range is 150 ms to 2 s for a pulse of 500 ms.
  EXPECT_LT(lasted, 500ms + 2 * kPoll + 1s);

  from = mark();
  // The pattern replaces all outputs, which is why output 3, switched on above, has to go off
  // although no message names it.
  publish("outputs/set", "00000000000000000011");
  EXPECT_TRUE(wait("output/19", "ON", from));
  EXPECT_TRUE(wait("output/20", "ON", from));
  EXPECT_TRUE(wait("output/3", "OFF", from));
  EXPECT_EQ(sim_outputs(), "0000 00000000 00000011");
}

TEST_F(KelvradMqtt, AnInputChangeIsPublishedWithinAPoll) {
  const std::size_t from = mark();
  // Taken before the write, so the measured time includes the simulator's handling of the line.
  // The limit comes to 1350 ms.
  const auto changed = Clock::now();
  sim_->write_input("in 5 1\n");
  const auto input = wait("input/5", "ON", from);
  ASSERT_TRUE(input);
  // One poll plus 100 ms, as the module's own poll allows; far more only on a machine stalled.
  EXPECT_LT(input->when - changed, kPoll + 100ms + 1s);
}

TEST_F(KelvradMqtt, BadPayloadsChangeNothingOnTheModule) {
  // While the module's state is unknown even a good command is refused. Waiting for a state first
  // makes the payload itself the thing under test.
  ASSERT_TRUE(wait("output/1", "OFF"));
  const std::string before = sim_outputs();
  for (const testing::BadPayload& c : testing::bad_payloads()) {
    publish(c.subtopic, c.payload);
    EXPECT_TRUE(server_->wait_log("nothing sent")) << c.subtopic;
  }
  // Two polls give a frame sent by mistake time to show in the simulator's outputs before they are
  // read again.
  std::this_thread::sleep_for(2 * kPoll);
  EXPECT_EQ(sim_outputs(), before);
}

// A module lost in either way: its port gone, or the port open and the module silent.
struct LostModule {
  const char* name;
  const char* fault;                           // to the simulator
  std::chrono::milliseconds earliest, latest;  // the availability's offline after the fault
  const char* said;                            // in the server's log then
  const char* refused;                         // for a command meanwhile
  const char* mended;                          // to the simulator
  bool new_port;                               // the simulator opens a new port for the mending
};

TEST_F(KelvradMqtt, OfflineWhileTheModuleIsLostAndEveryStateAgainAfter) {
  const LostModule rows[] = {
      // At once, well within two polls; a busy machine's margin on top.
      {"unplugged", "hangup\n", 0ms, 2 * kPoll + 1s, "the link failed", "link is down", "replug\n",
       true},
      // Three unanswered requests, each 200 ms of waiting and a poll apart: not after one of
      // them, and by 1.35 s.
      {"silent", "silence on\n", 2 * kPoll, 1350ms + 1s, "the module is silent",
       "the module is silent; nothing sent", "silence off\n", false},
  };
  sim_->write_input("in 2 1\n");
  ASSERT_TRUE(wait("input/2", "ON"));
  for (const LostModule& row : rows) {
    SCOPED_TRACE(row.name);
    std::size_t from = mark();
    const auto lost = Clock::now();
    sim_->write_input(row.fault);
    const auto offline = wait("availability", "offline", from);
    ASSERT_TRUE(offline) << server_->error_text();
    EXPECT_GE(offline->when - lost, row.earliest);
    EXPECT_LT(offline->when - lost, row.latest);
    EXPECT_TRUE(server_->wait_log(row.said)) << server_->error_text();
    // Nothing is switched on the guess of a state last known.
    publish("output/3/set", "ON");
    EXPECT_TRUE(server_->wait_log(row.refused)) << server_->error_text();
    // A local client of a silent module is treated as on a direct line: no reply, and it stays.
    auto local = client();
    if (!row.new_port) {
      ASSERT_TRUE(local.connected());
      EXPECT_FALSE(local.exchange(server::testing::command(Cmd_Atualizar, 0), 1000ms));
    }

    from = mark();
    const auto mended = Clock::now();
    sim_->write_input(row.mended);
    if (row.new_port) {
      ASSERT_TRUE(sim_->read_line(kWait));
    }
    const auto online = wait("availability", "online", from);
    ASSERT_TRUE(online);
    // The first good reply comes within a poll (after the port's reopening, within 500 ms); it
    // brings the module back at once.
    EXPECT_LT(online->when - mended, 500ms + kPoll + 1s);
    for (int n = 1; n <= kPoints; ++n) {
      EXPECT_TRUE(wait("input/" + std::to_string(n), n == 2 ? "ON" : "OFF", from)) << n;
      EXPECT_TRUE(wait("output/" + std::to_string(n), "OFF", from)) << n;
    }
    if (!row.new_port) {
      EXPECT_TRUE(server_->wait_log("the module answers again"));
      EXPECT_TRUE(local.exchange(server::testing::command(Cmd_Atualizar, 0)));
    }
  }
}

TEST_F(KelvradMqtt, AFloodOfCommandsNeitherStarvesALocalClientNorOutlivesItsMessages) {
  ASSERT_TRUE(wait("output/20", "OFF"));
  constexpr int kMessages = 3000;
  const std::size_t from = mark();
  // Every output in turn, on and off by rounds; the last round turns the odd outputs on and the
  // even ones off.
  std::string expected = "0000 00000000 00000000";  // as sim_outputs() gives it, output 1 first
  for (int n = 1; n <= kPoints; n += 2) {
    expected[static_cast<std::size_t>(n <= 4 ? n - 1 : n <= 12 ? n : n + 1)] = '1';
  }
  for (int i = 0; i < kMessages; ++i) {
    const int n = i % kPoints + 1;
    const bool last_round_parity = (kMessages - 1 - i) / kPoints % 2 == 0;
    publish("output/" + std::to_string(n) + "/set",
            last_round_parity == (n % 2 == 1) ? "ON" : "OFF");
  }
  // The broker hands a client's messages on in order: once the observer, subscribed as kelvrad
  // is, has a message sent after the flood, kelvrad has been handed the flood too.
  publish("flood-end", "");
  ASSERT_TRUE(wait("flood-end", std::nullopt, from));
  const auto sent = Clock::now();

  auto local = client();
  ASSERT_TRUE(local.connected());
  const auto asked = Clock::now();
  ASSERT_TRUE(local.exchange(server::testing::command(Cmd_Atualizar, 0), 5000ms));
  const auto waited = Clock::now() - asked;
  std::cout << "a local status during the flood was answered in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms\n";
  // At most one MQTT command goes first (100 ms is the goal); a busy machine's margin on top.
  EXPECT_LT(waited, 1s);

  // Each output ends as its last message said, and soon: waiting commands were replaced by newer
  // ones, not worked off one by one.
  std::string outputs;
  while (Clock::now() - sent < kWait && (outputs = sim_outputs()) != expected) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(outputs, expected) << server_->error_text();
  // Not one command older than the age limit switched anything.
  EXPECT_LT(Clock::now() - sent, 3s);
  std::cout << "the outputs settled "
            << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count()
            << " ms after the last message was published\n";
  // Nothing of the flood is left to switch anything afterwards.
  std::this_thread::sleep_for(4 * kPoll);
  EXPECT_EQ(sim_outputs(), expected);
}

TEST_F(KelvradMqtt, TheBrokerSendsTheWillWhenTheServerIsKilled) {
  const std::size_t from = mark();
  // SIGKILL cannot be caught, so the server has no chance to publish anything itself. The broker
  // sends the will because the connection closes without a DISCONNECT.
  server_->signal(SIGKILL);
  ASSERT_TRUE(server_->wait_exit());
  EXPECT_TRUE(wait("availability", "offline", from));
}

TEST_F(KelvradMqtt, EndedBySigtermItSaysOfflineItself) {
  const std::size_t from = mark();
  server_->signal(SIGTERM);
  // Exit status 0 shows that the server handled the signal and ended normally. A broker discards
  // the will of a client that disconnects properly, so such a client has to publish "offline"
  // before it goes.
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

// A broker whose address drops every connection attempt (its accept queue full): an attempt under
// way never holds up the server's end.
TEST_F(KelvradWithoutBroker, SigtermEndsItWhileAConnectionAttemptHangs) {
  // Refused, until it listens with a full queue.
  const kelvra::testing::RefusingPort broker;
  ASSERT_TRUE(broker.bound());
  start_sim();
  start_server({"--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.port())});
  if (server_->error_text().find("Connection refused") == std::string::npos) {
    ASSERT_TRUE(server_->wait_log("Connection refused")) << server_->error_text();
  }
  ASSERT_EQ(::listen(broker.socket.get(), 0), 0);
  std::vector<posix::FileDescriptor> queued;
  for (int i = 0; i < 2; ++i) {
    queued.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    ::connect(queued.back().get(), reinterpret_cast<const sockaddr*>(&broker.address),
              sizeof broker.address);
  }
  // The next attempt goes out 1 s after the refusal, and hangs.
  std::this_thread::sleep_for(1500ms);
  server_->signal(SIGTERM);
  EXPECT_EQ(server_->wait_exit(2s), 0) << "the end waited for the attempt";
}

// The plant file as the MQTT side meets it: the points' names in the discovery, an interlock
// refusing a switch, the outputs that go off when the broker has been away too long.
class PlantMqtt : public KelvradMqtt {
 protected:
  PlantMqtt() {
    plant_ =
        "[all]\nautomation-grace = 1s\nautomation-home-assistant = yes\n"
        "[out1]\nname = Bomba\nautomation-lost = off\n"
        "[out2]\nname = Luz da sala\n"
        "[in3]\nname = Porta norte\n"
        "[interlocks]\npump = out1 out5\n";
    sim_args_ = {"-v"};
  }
};

TEST_F(PlantMqtt, TheDiscoveryNamesThePointsAsThePlantFileDoes) {
  for (const auto& [topic, name] : std::vector<std::pair<std::string, std::string>>{
           {"homeassistant/switch/kelvra_T3/output_1/config", "Bomba"},
           {"homeassistant/switch/kelvra_T3/output_2/config", "Luz da sala"},
           {"homeassistant/binary_sensor/kelvra_T3/input_3/config", "Porta norte"}}) {
    const auto config = observer_.wait_for(topic, std::nullopt, kWait);
    ASSERT_TRUE(config) << topic;
    EXPECT_NE(config->payload.find("\"" + name + "\""), std::string::npos) << config->payload;
  }
}

TEST_F(PlantMqtt, ASwitchAnInterlockForbidsIsRefusedAndTheStatePublishedAgain) {
  std::size_t from = mark();
  publish("output/1/set", "ON");
  ASSERT_TRUE(wait("output/1", "ON", from));
  const std::size_t log_mark = sim_->error_text().size();
  from = mark();
  publish("output/5/set", "ON");
  EXPECT_TRUE(server_->wait_log("refused by an interlock")) << server_->error_text();
  EXPECT_TRUE(wait("output/5", "OFF", from)) << "the switch shows the module's state again";
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(commands_read(sim_->error_text(), log_mark), std::vector<int>{});
}

TEST_F(PlantMqtt, OutputsGoOffWhenTheBrokerIsAwayPastTheGraceTimeAndNothingMoreOnItsReturn) {
  const std::size_t from = mark();
  publish("output/1/set", "ON");
  ASSERT_TRUE(wait("output/1", "ON", from));
  publish("output/2/set", "ON");
  ASSERT_TRUE(wait("output/2", "ON", from));

  const std::size_t log_mark = sim_->error_text().size();
  broker_.stop();
  ASSERT_TRUE(server_->wait_log("automation-lost policy: out1 off", 10s)) << server_->error_text();
  ASSERT_TRUE(broker_.start());
  MqttObserver after(broker_.port(), "after-restart");
  ASSERT_TRUE(after.wait_connected());
  EXPECT_TRUE(after.wait_for("kelvra/T3/output/1", "OFF", 10s));
  EXPECT_TRUE(after.wait_for("kelvra/T3/output/2", "ON", 10s)) << "automation-lost = keep";
  std::this_thread::sleep_for(1500ms);  // past the grace time once more: nothing is due now
  EXPECT_EQ(commands_read(sim_->error_text(), log_mark), std::vector<int>{15});
}

TEST_F(PlantMqtt, HomeAssistantOfflinePastTheGraceTimeCountsAsTheAutomationGone) {
  const std::size_t from = mark();
  publish("output/1/set", "ON");
  ASSERT_TRUE(wait("output/1", "ON", from));
  const std::size_t log_mark = sim_->error_text().size();
  observer_.publish("homeassistant/status", "offline");
  ASSERT_TRUE(server_->wait_log("automation-lost policy: out1 off", 10s)) << server_->error_text();
  EXPECT_TRUE(wait("output/1", "OFF", from));
  observer_.publish("homeassistant/status", "online");
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(commands_read(sim_->error_text(), log_mark), std::vector<int>{15});
}

// The plant file keeps the outputs alone after a power loss (return = keep): the states say what
// the module reports, off, and nothing is sent.
TEST_F(PlantMqtt, AfterAPowerLossTheStatesSayOffAndNothingIsSentWithReturnKeep) {
  std::size_t from = mark();
  publish("output/2/set", "ON");
  ASSERT_TRUE(wait("output/2", "ON", from));
  const std::size_t log_mark = sim_->error_text().size();
  from = mark();
  sim_->write_input("power-cycle 1500\n");
  ASSERT_TRUE(wait("availability", "offline", from));
  ASSERT_TRUE(wait("availability", "online", from));
  EXPECT_TRUE(wait("output/2", "OFF", from));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(commands_read(sim_->error_text(), log_mark), std::vector<int>{});
}

}  // namespace
}  // namespace kelvra::mqtt
