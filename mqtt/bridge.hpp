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
#include "protocol/frame.hpp"
#include "protocol/status_frame.hpp"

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

// The module on an MQTT broker. The server hands it every good status reply and every change of
// the module's link; it publishes the points' states (from those replies only) and the module's
// availability, and turns the commands it receives into frames for the server's queue.
//
// Published, retained, under "kelvra/ID/": availability (online/offline; offline is also the last
// will), output/N and input/N (ON/OFF). Taken: output/N/set, output/N/pulse, outputs/set.
class MqttBridge {
 public:
  // Called on the bridge's network thread with each frame a command asks to send.
  using CommandSink = std::function<void(const Frame&)>;
  // One line, without its end; called from either thread.
  using Log = std::function<void(const std::string&)>;

  // Starts connecting in the background; a broker that is not there yet is tried again. Throws
  // MqttError when the client cannot be set up (a CA file that does not load, say).
  MqttBridge(BridgeSettings settings, CommandSink sink, Log log);
  MqttBridge(const MqttBridge&) = delete;
  MqttBridge& operator=(const MqttBridge&) = delete;
  // Says offline and leaves the broker.
  ~MqttBridge();

  // A good status reply from the module: the states that changed go out (all of them after a
  // start or a link failure) and the module is online.
  void on_status(const Retorno_Modulo& reply);
  // The module's link: when it goes down the module is offline until its next reply.
  void on_link(bool up);

 private:
  void out_of_reach(std::string_view reason);
  void connected(int code);
  void disconnected(int code);
  void message(std::string_view topic, std::string_view payload, bool retained);
  // These expect mutex_ held and a connection.
  void publish_everything();
  void publish_state(const Retorno_Modulo& reply, const Retorno_Modulo* before);

  const BridgeSettings settings_;
  const Topics topics_;
  const std::vector<RetainedMessage> discovery_;
  const CommandSink sink_;
  const Log log_;

  std::mutex mutex_;
  bool connected_ = false;
  bool stopping_ = false;  // the destructor has begun: handlers do nothing more
  int last_refusal_ = 0;
  std::optional<Retorno_Modulo> known_;  // the last reply since the link came up
  std::unique_ptr<MosquittoClient> client_;
};

}  // namespace kelvra::mqtt
