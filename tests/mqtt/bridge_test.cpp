// The bridge against a real mosquitto, fed by hand as kelvrad's state hub feeds it, with its
// commands going to a fake queue.
#include "mqtt/bridge.hpp"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "mqtt/bridge_options.hpp"
#include "posix/child_process.hpp"
#include "posix/scratch_folder.hpp"
#include "protocol/command_frame.hpp"
#include "protocol/module_command.hpp"
#include "tests/mqtt/bad_payloads.hpp"
#include "tests/mqtt/mosquitto_broker.hpp"
#include "tests/mqtt/mqtt_observer.hpp"

namespace kelvra::mqtt {
namespace {

using namespace std::chrono_literals;
using testing::Mailbox;
using testing::MosquittoBroker;
using testing::MqttObserver;
using testing::Received;

constexpr auto kWait = 5s;  // far beyond what any step takes; only a fault reaches it
// Time given to messages that should not come, before a test counts what has arrived.
constexpr auto kQuiet = 500ms;

ModuleSnapshot reported(std::initializer_list<int> inputs, std::initializer_list<int> outputs);

// Encodes the points and decodes them again, so the bridge is fed the structure that a real reply
// would yield. Numbers are points counted from 1.
Retorno_Modulo reply_of(std::initializer_list<int> inputs, std::initializer_list<int> outputs) {
  PackedBits in{};
  PackedBits out{};
  for (const int n : inputs) set_packed_bit(in, n, true);
  for (const int n : outputs) set_packed_bit(out, n, true);
  std::uint32_t crc = 0;
  return *Decodifica_Retorno(Monta_Retorno(in, out), crc);
}

ModuleSnapshot reported(std::initializer_list<int> inputs, std::initializer_list<int> outputs) {
  return {true, reply_of(inputs, outputs)};
}

// What a command makes on the line when only output 1 was reported on.
Frame frame_of(const ModuleCommand& command) {
  PackedBits standing{};
  set_packed_bit(standing, 1, true);
  return command_frame(command, standing);
}

BridgeSettings settings_for(const MosquittoBroker& broker) {
  BridgeSettings settings;
  settings.broker = {"127.0.0.1", broker.port(), false};
  settings.device = {"T1", "1.0", std::nullopt};
  return settings;
}

class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(broker_.ready());
    ASSERT_TRUE(observer_->wait_connected());
  }

  void start(BridgeSettings settings) {
    auto bridge = std::make_unique<MqttBridge>(
        std::move(settings),
        [this](const ModuleCommand& command, const std::string&) { commands_.put(command); },
        [this] { tell_everything(); }, [this](const std::string& line) { log_.put(line); });
    const std::lock_guard lock(state_mutex_);
    bridge_ = std::move(bridge);
    if (std::exchange(everything_wanted_, false))
      bridge_->publish(state_, StateChanges::everything());
  }

  // As the hub tells the bridge: what changed since the last snapshot, if anything did.
  void tell(const ModuleSnapshot& next) {
    const std::lock_guard lock(state_mutex_);
    const StateChanges changes = changes_between(state_, next);
    state_ = next;
    if (changes.any()) bridge_->publish(state_, changes);
  }
  void link(bool up) { tell({up, std::nullopt}); }
  // On the bridge's thread, possibly before start() has the bridge.
  void tell_everything() {
    const std::lock_guard lock(state_mutex_);
    if (bridge_) {
      bridge_->publish(state_, StateChanges::everything());
    } else {
      everything_wanted_ = true;
    }
  }
  void start() { start(settings_for(broker_)); }

  std::optional<Received> wait(const std::string& topic, const std::optional<std::string>& payload,
                               std::size_t from = 0) {
    return observer_->wait_for(topic, payload, kWait, from);
  }
  // Connected, and the state it asked for at once published, so that what follows is changes.
  bool connected() {
    return logged("connected") && wait("kelvra/T1/availability", std::nullopt).has_value();
  }
  bool logged(const std::string& part) {
    return log_
        .wait_for([&](const std::string& line) { return line.find(part) != std::string::npos; },
                  kWait)
        .has_value();
  }

  // Starts the broker (again) and a new observer in place of the old; how long it took, from the
  // broker's start, for output `n` (reported on), the availability and the discovery to arrive.
  std::optional<testing::Clock::duration> start_broker_and_wait_for_output(int n) {
    if (!broker_.start()) return std::nullopt;
    // Taken once the broker has started, so its own start-up time isn't counted.
    const auto back = testing::Clock::now();
    // The new observer begins with an empty list, so positions taken from the old one no longer
    // apply.
    observer_ = std::make_unique<MqttObserver>(broker_.port(), "after-start");
    // Each wait allows 10 s, more than the 5 s the callers demand, so a return that is somewhat
    // late shows up as a measured duration rather than as no result.
    if (!observer_->wait_connected() ||
        !observer_->wait_for("kelvra/T1/output/" + std::to_string(n), "ON", 10s) ||
        !observer_->wait_for("kelvra/T1/availability", "online", 10s) ||
        !observer_->wait_for("homeassistant/switch/kelvra_T1/output_1/config", std::nullopt, 10s)) {
      return std::nullopt;
    }
    return testing::Clock::now() - back;
  }

  MosquittoBroker broker_;
  std::unique_ptr<MqttObserver> observer_ = std::make_unique<MqttObserver>(broker_.port());
  Mailbox<ModuleCommand> commands_;
  Mailbox<std::string> log_;
  std::mutex state_mutex_;
  ModuleSnapshot state_;
  bool everything_wanted_ = false;
  std::unique_ptr<MqttBridge> bridge_;
};

TEST_F(Bridge, PublishesSixtyDiscoveryConfigsAtOnce) {
  const auto started = testing::Clock::now();
  start();
  std::set<std::string> configs;
  std::set<std::string> unique_ids;
  while (configs.size() < 60) {
    // Only topics not yet in the set match, so a config published twice is counted once and 60
    // means sixty distinct topics.
    const auto config = observer_->received().wait_for(
        [&](const Received& m) {
          return m.topic.starts_with("homeassistant/") && m.topic.ends_with("/config") &&
                 !configs.contains(m.topic);
        },
        kWait);
    ASSERT_TRUE(config) << configs.size() << " configs only";
    // A broker clears the retain flag when it forwards a message to a subscription that already
    // exists, so a live message is accepted by its arrival time instead.
    EXPECT_TRUE(config->retained || config->when > started);
    configs.insert(config->topic);
    unique_ids.insert(nlohmann::json::parse(config->payload).at("unique_id").get<std::string>());
  }
  EXPECT_LT(testing::Clock::now() - started, 2s);
  // As many ids as topics means that no two configs share a unique_id.
  EXPECT_EQ(unique_ids.size(), 60u);
  EXPECT_TRUE(wait("kelvra/T1/availability", "offline")) << "no state known yet";
}

TEST_F(Bridge, NoDiscoveryWhenToldSo) {
  BridgeSettings settings = settings_for(broker_);
  settings.discovery = false;
  start(settings);
  ASSERT_TRUE(wait("kelvra/T1/availability", "offline"));
  tell(reported({}, {}));
  ASSERT_TRUE(wait("kelvra/T1/availability", "online"));
  for (const Received& m : observer_->received().items()) {
    EXPECT_FALSE(m.topic.starts_with("homeassistant/")) << m.topic;
  }
}

TEST_F(Bridge, StatesComeFromRepliesAtStartAndOnChange) {
  start();
  ASSERT_TRUE(connected());
  tell(reported({5}, {3}));
  ASSERT_TRUE(wait("kelvra/T1/availability", "online"));
  for (int n = 1; n <= kPoints; ++n) {
    EXPECT_TRUE(wait("kelvra/T1/output/" + std::to_string(n), n == 3 ? "ON" : "OFF")) << n;
    EXPECT_TRUE(wait("kelvra/T1/input/" + std::to_string(n), n == 5 ? "ON" : "OFF")) << n;
  }

  const std::size_t before = observer_->received().size();
  tell(reported({5}, {3}));
  tell(reported({5, 6}, {}));
  EXPECT_TRUE(wait("kelvra/T1/input/6", "ON", before));
  EXPECT_TRUE(wait("kelvra/T1/output/3", "OFF", before));
  std::this_thread::sleep_for(kQuiet);
  const auto after = observer_->received().items();
  EXPECT_EQ(after.size() - before, 2u) << "only what changed goes out again";
  std::set<std::string> again;
  for (std::size_t i = before; i < after.size(); ++i) again.insert(after[i].topic);
  EXPECT_EQ(again, (std::set<std::string>{"kelvra/T1/input/6", "kelvra/T1/output/3"}));
}

TEST_F(Bridge, StateMessagesAreRetained) {
  start();
  ASSERT_TRUE(connected());
  tell(reported({2}, {4}));
  ASSERT_TRUE(wait("kelvra/T1/output/4", "ON"));
  // Both published before the late observer subscribes, so it can only get them as retained.
  ASSERT_TRUE(wait("kelvra/T1/availability", "online"));
  MqttObserver late(broker_.port(), "late");
  ASSERT_TRUE(late.wait_connected());
  const auto output = late.wait_for("kelvra/T1/output/4", "ON", kWait);
  ASSERT_TRUE(output);
  EXPECT_TRUE(output->retained);
  const auto availability = late.wait_for("kelvra/T1/availability", "online", kWait);
  ASSERT_TRUE(availability);
  EXPECT_TRUE(availability->retained);
}

TEST_F(Bridge, CommandsBecomeFramesForTheQueue) {
  start();
  ASSERT_TRUE(connected());
  tell(reported({}, {1}));
  ASSERT_TRUE(wait("kelvra/T1/availability", "online"));

  std::uint32_t crc = 0;
  struct {
    const char* topic;
    const char* payload;
    Frame frame;
  } const cases[] = {
      {"kelvra/T1/output/3/set", "ON",
       Monta_Comando(Cmd_Liga, 3, PackedBits{0x05, 0, 0}, kDefaultPulseUnits, crc)},
      {"kelvra/T1/output/1/set", "OFF",
       Monta_Comando(Cmd_Desliga, 1, PackedBits{}, kDefaultPulseUnits, crc)},
      {"kelvra/T1/output/7/pulse", "500",
       Monta_Comando(Cmd_Pulsar, 7, PackedBits{0x01, 0x04, 0}, 20, crc)},
      {"kelvra/T1/outputs/set", "00000000000000000011",
       Monta_Comando(Cmd_Binario, 0, PackedBits{0, 0, 0xC0}, kDefaultPulseUnits, crc)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.topic);
    const std::size_t from = commands_.size();
    observer_->publish(c.topic, c.payload);
    const auto command = commands_.wait_for([](const ModuleCommand&) { return true; }, kWait, from);
    ASSERT_TRUE(command);
    EXPECT_EQ(frame_of(*command), c.frame);
  }
}

TEST_F(Bridge, BadPayloadsAreLoggedAndSendNothing) {
  start();
  ASSERT_TRUE(connected());
  tell(reported({}, {}));
  ASSERT_TRUE(wait("kelvra/T1/availability", "online"));
  for (const testing::BadPayload& c : testing::bad_payloads()) {
    const std::size_t logged_before = log_.size();
    observer_->publish(std::string("kelvra/T1/") + c.subtopic, c.payload);
    EXPECT_TRUE(log_.wait_for(
        [](const std::string& line) { return line.find("nothing sent") != std::string::npos; },
        kWait, logged_before))
        << c.subtopic << " " << c.payload.substr(0, 20);
  }
  // A good command after them all: the only frame that comes.
  observer_->publish("kelvra/T1/output/2/set", "ON");
  ASSERT_TRUE(commands_.wait_for([](const ModuleCommand&) { return true; }, kWait));
  std::this_thread::sleep_for(kQuiet);
  ASSERT_EQ(commands_.size(), 1u);
  EXPECT_EQ(frame_of(commands_.items().front())[1], 2);
}

TEST_F(Bridge, ARetainedCommandFoundAtSubscriptionIsIgnored) {
  observer_->publish("kelvra/T1/output/3/set", "ON", true);
  ASSERT_TRUE(wait("kelvra/T1/output/3/set", "ON"));
  start();
  tell(reported({}, {}));
  EXPECT_TRUE(logged("retained"));
  std::this_thread::sleep_for(kQuiet);
  EXPECT_EQ(commands_.size(), 0u);
  observer_->publish("kelvra/T1/output/3/set", "", true);  // clears it for the broker
}

TEST_F(Bridge, OfflineWhileTheLinkIsDownAndEverythingAgainAfter) {
  start();
  ASSERT_TRUE(connected());
  tell(reported({1}, {2}));
  ASSERT_TRUE(wait("kelvra/T1/availability", "online"));

  std::size_t from = observer_->received().size();
  link(false);
  ASSERT_TRUE(wait("kelvra/T1/availability", "offline", from));

  from = observer_->received().size();
  link(true);
  tell(reported({1}, {2}));
  ASSERT_TRUE(wait("kelvra/T1/availability", "online", from));
  for (int n = 1; n <= kPoints; ++n) {
    EXPECT_TRUE(wait("kelvra/T1/output/" + std::to_string(n), std::nullopt, from)) << n;
    EXPECT_TRUE(wait("kelvra/T1/input/" + std::to_string(n), std::nullopt, from)) << n;
  }
}

TEST_F(Bridge, HomeAssistantComingBackGetsEverythingAgain) {
  start();
  ASSERT_TRUE(connected());
  tell(reported({}, {}));
  ASSERT_TRUE(wait("kelvra/T1/availability", "online"));
  const std::size_t from = observer_->received().size();
  observer_->publish("homeassistant/status", "online");
  EXPECT_TRUE(wait("homeassistant/switch/kelvra_T1/output_20/config", std::nullopt, from));
  EXPECT_TRUE(wait("kelvra/T1/input/20", "OFF", from));
  EXPECT_TRUE(wait("kelvra/T1/availability", "online", from));
}

TEST_F(Bridge, TheWillSaysOfflineWhenTheBridgeDiesWithoutAWord) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // gone with this test, however it ends
    std::promise<void> wanted;
    std::atomic_flag told;
    MqttBridge bridge(
        settings_for(broker_), [](const ModuleCommand&, const std::string&) {},
        [&] {
          if (!told.test_and_set()) wanted.set_value();
        },
        [](const std::string&) {});
    wanted.get_future().wait();
    bridge.publish(reported({}, {}), StateChanges::everything());
    ::pause();
    ::_exit(0);
  }
  const bool online = wait("kelvra/T1/availability", "online").has_value();
  const std::size_t from = observer_->received().size();
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(online);
  // The broker notices the dead connection at once (the socket closes) and sends the will.
  EXPECT_TRUE(wait("kelvra/T1/availability", "offline", from));
}

TEST_F(Bridge, ABrokerDownAtStartIsReachedWhenItComes) {
  broker_.stop();
  start();
  tell(reported({}, {9}));
  std::this_thread::sleep_for(1500ms);
  const auto took = start_broker_and_wait_for_output(9);
  ASSERT_TRUE(took);
  EXPECT_LT(*took, 5s);
}

TEST_F(Bridge, ARestartedBrokerGetsEverythingAgainWithinFiveSeconds) {
  start();
  ASSERT_TRUE(connected());
  tell(reported({}, {4}));
  ASSERT_TRUE(wait("kelvra/T1/output/4", "ON"));

  broker_.stop();  // persistence is off: it forgets every retained message
  ASSERT_TRUE(logged("lost the broker"));
  const auto took = start_broker_and_wait_for_output(4);
  ASSERT_TRUE(took);
  EXPECT_LT(*took, 5s);

  // Subscribed again: a command reaches the queue.
  observer_->publish("kelvra/T1/output/5/set", "ON");
  EXPECT_TRUE(commands_.wait_for(
      [](const ModuleCommand& command) { return frame_of(command)[1] == 5; }, kWait));
}

// A broker that wants TLS and a password, with a certificate authority the test makes.
class SecureBridge : public ::testing::Test {
 protected:
  // With -e the shell stops at the first failing command, so a zero status means that the whole
  // script ran.
  static bool run(const std::string& script) {
    posix::ChildProcess shell({"sh", "-ec", script}, {});
    const auto status = shell.wait(60s);
    if (status != 0) std::cerr << shell.error_text();
    return status == 0;
  }

  // mosquitto started by root reads its key and password files as its own user: they and their
  // folder are made readable to it.
  void SetUp() override {
    const std::string dir = folder_.path().string();
    ASSERT_TRUE(run("cd " + dir +
                    "\n"
                    "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=kelvra-test-ca "
                    "-keyout ca.key -out ca.crt 2>/dev/null\n"
                    "openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 "
                    "-keyout server.key -out server.csr 2>/dev/null\n"
                    "printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext\n"
                    "openssl x509 -req -days 1 -in server.csr -CA ca.crt -CAkey ca.key "
                    "-CAcreateserial -extfile san.ext -out server.crt 2>/dev/null\n"
                    "chmod 755 . && chmod 644 server.key\n"
                    "mosquitto_passwd -b -c passwords kelvra 's3cret word'\n"
                    "chmod 644 passwords\n"
                    "printf 's3cret word\\n' > good-password\n"
                    "printf 'wrong\\n' > bad-password\n"
                    "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=other-ca "
                    "-keyout other-ca.key -out other-ca.crt 2>/dev/null\n"));
    // Made here and not as a plain member because its configuration names files that the script
    // has just written.
    broker_ = std::make_unique<MosquittoBroker>(
        "allow_anonymous false\npassword_file " + dir + "/passwords\ncafile " + dir +
        "/ca.crt\ncertfile " + dir + "/server.crt\nkeyfile " + dir + "/server.key\n");
    ASSERT_TRUE(broker_->ready());
  }

  std::unique_ptr<MqttBridge> start(const std::string& password_file,
                                    const std::string& cafile = "ca.crt") {
    BridgeOptions options;
    options.url = "mqtts://127.0.0.1:" + std::to_string(broker_->port());
    options.cafile = folder_ / cafile;
    options.user = "kelvra";
    options.password_file = folder_ / password_file;
    const Parsed<BridgeSettings> settings = make_bridge_settings(options, "T2", "1.0");
    if (!std::holds_alternative<BridgeSettings>(settings)) {
      ADD_FAILURE() << std::get<ParseError>(settings).message;
      return nullptr;
    }
    return std::make_unique<MqttBridge>(
        std::get<BridgeSettings>(settings), [](const ModuleCommand&, const std::string&) {}, [] {},
        [this](const std::string& line) { log_.put(line); });
  }

  bool logged(const std::string& part) {
    return log_
        .wait_for([&](const std::string& line) { return line.find(part) != std::string::npos; },
                  kWait)
        .has_value();
  }

  // Declared before the broker so that the folder is removed only after the broker using its files
  // is gone.
  posix::ScratchFolder folder_{"kelvra-tls-"};
  std::unique_ptr<MosquittoBroker> broker_;
  Mailbox<std::string> log_;
};

TEST_F(SecureBridge, ConnectsWithTheRightPassword) {
  const auto bridge = start("good-password");
  ASSERT_TRUE(bridge);
  EXPECT_TRUE(logged("connected to 127.0.0.1"));
}

TEST_F(SecureBridge, AWrongPasswordIsSaidOnceAndTriedAgainQuietly) {
  const auto bridge = start("bad-password");
  ASSERT_TRUE(bridge);
  EXPECT_TRUE(logged("refused the connection"));
  std::this_thread::sleep_for(3s);  // long enough for a second attempt
  std::size_t refusals = 0;
  for (const std::string& line : log_.items()) {
    // "connected to" appears once a connection is made, so no line may hold it while the password
    // is wrong.
    EXPECT_EQ(line.find("connected to"), std::string::npos) << line;
    refusals += line.find("refused") != std::string::npos;
  }
  // A later attempt must not log the refusal again, or a wrong password would fill the log for as
  // long as the bridge runs.
  EXPECT_EQ(refusals, 1u);
}

// The handshake fails in the first connection attempt or in the network thread, as the two
// threads' timing has it: either way the reason is logged and no connection is made.
TEST_F(SecureBridge, ABrokerCertificateFromAnotherAuthorityIsRefusedWithTheReason) {
  // Declared outside the try block so that a bridge whose constructor succeeded stays alive while
  // its network thread meets the failure and logs it.
  std::unique_ptr<MqttBridge> bridge;
  try {
    bridge = start("good-password", "other-ca.crt");
  } catch (const MqttError&) {
  }
  EXPECT_TRUE(logged("certificate verify failed"));
  for (const std::string& line : log_.items()) {
    EXPECT_EQ(line.find("connected to"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace kelvra::mqtt
