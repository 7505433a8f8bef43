#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mqtt/broker_address.hpp"
#include "mqtt/discovery.hpp"
#include "mqtt/mosquitto_client.hpp"
#include "mqtt/point_config.hpp"
#include "protocol/module_command.hpp"
#include "protocol/module_snapshot.hpp"

namespace kelvra::mqtt {

struct BridgeSettings {
  BrokerAddress broker;
  std::string cafile;  // for TLS; empty: the system's authorities
  std::string user;    // empty: anonymous
  std::string password;
  DeviceFacts device;
  std::string discovery_prefix = "homeassistant";
  bool discovery = true;
  PointConfig points = default_point_config();
};

// The module on an MQTT broker. It publishes what kelvrad's state hub tells it (the points' states,
// from the module's replies only, and the module's availability) and hands on the commands it
// receives; it keeps no copy of the module's state.
//
// Published, retained, under "kelvra/ID/": availability (online/offline; offline is also the last
// will), output/N and input/N (ON/OFF). Taken: output/N/set, output/N/pulse, outputs/set.
class MqttBridge {
 public:
  // Called on the bridge's network thread with each command a message asks for; `topic` is the
  // message's, fit for a log line.
  using CommandSink = std::function<void(const ModuleCommand& command, const std::string& topic)>;
  // Called on the bridge's network thread when the broker is to be told every state again (after
  // each connection, and when Home Assistant comes back). It is answered, later and from any
  // thread, by publish() with the whole snapshot and StateChanges::everything().
  using StateWanted = std::function<void()>;
  // One line, without its end; called from either thread.
  using Log = std::function<void(const std::string&)>;

  // Starts connecting in the background; a broker that is not there yet is tried again. Throws
  // MqttError when the client cannot be set up (a CA file that does not load, say).
  MqttBridge(BridgeSettings settings, CommandSink sink, StateWanted wanted, Log log);
  MqttBridge(const MqttBridge&) = delete;
  MqttBridge& operator=(const MqttBridge&) = delete;
  // Says offline and leaves the broker.
  ~MqttBridge();

  // The module's state and what changed in it: the points that changed go out, and the
  // availability when the status came or went (online while a status is known). Nothing goes out
  // while the broker is away; it asks for everything again when it is back.
  void publish(const ModuleSnapshot& state, const StateChanges& changes);
  // Whether the broker is connected now; from any thread.
  bool reachable() const;
  // Whether Home Assistant's status topic last said "offline" (with discovery on); any thread.
  bool home_assistant_offline() const;

 private:
  void out_of_reach(std::string_view reason);
  void connected(int code);
  // Expects mutex_ held: subscribes and publishes the discovery; false for a refusal.
  bool take_connection(int code);
  void disconnected(int code);
  void message(std::string_view topic, std::string_view payload, bool retained);
  // Expects mutex_ held and a connection.
  void publish_discovery();

  const BridgeSettings settings_;
  const Topics topics_;
  const std::vector<RetainedMessage> discovery_;
  const CommandSink sink_;
  const StateWanted wanted_;
  const Log log_;

  mutable std::mutex mutex_;
  bool connected_ = false;
  bool home_assistant_offline_ = false;  // under mutex_
  bool stopping_ = false;                // the destructor has begun: handlers do nothing more
  int last_refusal_ = 0;
  std::unique_ptr<MosquittoClient> client_;
};

}  // namespace kelvra::mqtt
