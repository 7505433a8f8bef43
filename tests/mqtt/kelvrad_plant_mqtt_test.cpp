// kelvrad's plant file as the MQTT side meets it: the points' names in the discovery, an interlock
// refusing a switch, and the outputs that go off when the broker has been away too long.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/mqtt/mosquitto_broker.hpp"
#include "tests/mqtt/mqtt_observer.hpp"
#include "tests/server/server_fixture.hpp"

namespace kelvra::mqtt {
namespace {

using namespace std::chrono_literals;
using testing::MosquittoBroker;
using testing::MqttObserver;

constexpr auto kPlantWait = 5s;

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

class PlantMqtt : public server::testing::ServerFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(broker_.ready());
    ASSERT_TRUE(observer_.wait_connected());
    std::ofstream(folder_ / "COM6.conf") << "[all]\n"
                                            "automation-grace = 1s\n"
                                            "[out1]\n"
                                            "name = Bomba\n"
                                            "automation-lost = off\n"
                                            "[out2]\n"
                                            "name = Luz da sala\n"
                                            "[in3]\n"
                                            "name = Porta norte\n"
                                            "[interlocks]\n"
                                            "pump = out1 out5\n";
    start_sim({"-v"});
    start_server({"--mqtt", broker_.url(), "--mqtt-id", "P1"});
    if (server_->error_text().find("MQTT: connected") == std::string::npos) {
      ASSERT_TRUE(server_->wait_log("MQTT: connected")) << server_->error_text();
    }
    ASSERT_TRUE(wait("availability", "online")) << server_->error_text();
  }

  std::optional<testing::Received> wait(const std::string& topic,
                                        const std::optional<std::string>& payload,
                                        std::size_t from = 0) {
    return observer_.wait_for("kelvra/P1/" + topic, payload, kPlantWait, from);
  }
  std::size_t mark() { return observer_.received().size(); }

  MosquittoBroker broker_;
  MqttObserver observer_{broker_.port()};
};

TEST_F(PlantMqtt, TheDiscoveryNamesThePointsAsThePlantFileDoes) {
  for (const auto& [topic, name] : std::vector<std::pair<std::string, std::string>>{
           {"homeassistant/switch/kelvra_P1/output_1/config", "Bomba"},
           {"homeassistant/switch/kelvra_P1/output_2/config", "Luz da sala"},
           {"homeassistant/binary_sensor/kelvra_P1/input_3/config", "Porta norte"}}) {
    const auto config = observer_.wait_for(topic, std::nullopt, kPlantWait);
    ASSERT_TRUE(config) << topic;
    EXPECT_NE(config->payload.find("\"" + name + "\""), std::string::npos) << config->payload;
  }
}

TEST_F(PlantMqtt, ASwitchAnInterlockForbidsIsRefusedAndTheStatePublishedAgain) {
  std::size_t from = mark();
  observer_.publish("kelvra/P1/output/1/set", "ON");
  ASSERT_TRUE(wait("output/1", "ON", from));
  const std::size_t log_mark = sim_->error_text().size();
  from = mark();
  observer_.publish("kelvra/P1/output/5/set", "ON");
  EXPECT_TRUE(server_->wait_log("refused by an interlock")) << server_->error_text();
  EXPECT_TRUE(wait("output/5", "OFF", from)) << "the switch shows the module's state again";
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(commands_read(sim_->error_text(), log_mark), std::vector<int>{});
}

TEST_F(PlantMqtt, OutputsGoOffWhenTheBrokerIsAwayPastTheGraceTimeAndNothingMoreOnItsReturn) {
  const std::size_t from = mark();
  observer_.publish("kelvra/P1/output/1/set", "ON");
  ASSERT_TRUE(wait("output/1", "ON", from));
  observer_.publish("kelvra/P1/output/2/set", "ON");
  ASSERT_TRUE(wait("output/2", "ON", from));

  const std::size_t log_mark = sim_->error_text().size();
  broker_.stop();
  ASSERT_TRUE(server_->wait_log("automation-lost policy: out1 off", 10s)) << server_->error_text();
  ASSERT_TRUE(broker_.start());
  MqttObserver after(broker_.port(), "after-restart");
  ASSERT_TRUE(after.wait_connected());
  EXPECT_TRUE(after.wait_for("kelvra/P1/output/1", "OFF", 10s));
  EXPECT_TRUE(after.wait_for("kelvra/P1/output/2", "ON", 10s)) << "automation-lost = keep";
  std::this_thread::sleep_for(1500ms);  // past the grace time once more: nothing is due now
  EXPECT_EQ(commands_read(sim_->error_text(), log_mark), std::vector<int>{15});
}

}  // namespace
}  // namespace kelvra::mqtt
