#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <ostream>

#include "mqtt/bridge.hpp"
#include "posix/file_descriptor.hpp"
#include "server/event_loop.hpp"
#include "server/server.hpp"
#include "server/status_listener.hpp"

namespace kelvra::server {

// Joins the MQTT bridge to the server: the module's replies and link changes go to the bridge,
// and the frames its commands make go into the server's queue like a client's. The bridge hands
// them over on its own network thread; they cross to the loop's thread through an eventfd.
class MqttFeed : public StatusListener {
 public:
  // Registers itself with `server`; the bridge starts connecting at once. Throws
  // mqtt::MqttError when the bridge cannot be set up.
  MqttFeed(EventLoop& loop, Server& server, mqtt::BridgeSettings settings, std::ostream& log);
  MqttFeed(const MqttFeed&) = delete;
  MqttFeed& operator=(const MqttFeed&) = delete;
  ~MqttFeed() override;

  void on_reply(const Frame& command, const Frame& reply) override;
  void on_link_up() override;
  void on_link_down() override;

 private:
  void take_commands();

  EventLoop& loop_;
  Server& server_;
  std::ostream& log_;
  std::mutex log_mutex_;
  posix::FileDescriptor wake_;
  std::mutex inbox_mutex_;
  std::deque<Frame> inbox_;
  std::unique_ptr<mqtt::MqttBridge> bridge_;  // last: its thread stops before the rest goes
};

}  // namespace kelvra::server
