#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include "mqtt/bridge.hpp"
#include "posix/file_descriptor.hpp"
#include "protocol/module_command.hpp"
#include "server/command_backlog.hpp"
#include "server/event_loop.hpp"
#include "server/server.hpp"
#include "server/state_hub.hpp"

namespace kelvra::server {

// The MQTT front end: the hub's changes go to the bridge, and the commands its messages ask for go
// into the server's queue, one at a time, from a backlog bounded by what the commands ask and by
// their age (CommandBacklog). The bridge hands commands and its wish for every state over on its
// own network thread; they cross to the loop's thread through an eventfd.
class MqttFeed : public StateSubscriber {
 public:
  // Subscribes to the server's hub; the bridge starts connecting at once. Throws mqtt::MqttError
  // when the bridge cannot be set up.
  MqttFeed(EventLoop& loop, Server& server, mqtt::BridgeSettings settings, std::ostream& log);
  MqttFeed(const MqttFeed&) = delete;
  MqttFeed& operator=(const MqttFeed&) = delete;
  ~MqttFeed() override;

  void on_state(const ModuleSnapshot& state, const StateChanges& changes) override;

  // From now on, `reach` is told on the loop's thread each time the broker comes within reach or
  // goes out of it, and at once whether it is reachable now. With `home_assistant`, Home
  // Assistant's status topic saying "offline" counts as out of reach too.
  void follow_reach(std::function<void(bool reachable)> reach, bool home_assistant);

  // How often the broker's reach is looked at for follow_reach().
  static constexpr std::chrono::milliseconds kReachCheck{500};

 private:
  void wake();
  void take_inbox();
  // Submits the next command of the backlog unless one is on its way already.
  void send_next();
  void say(const std::string& line);
  void check_reach();

  EventLoop& loop_;
  Server& server_;
  std::ostream& log_;
  std::mutex log_mutex_;
  posix::FileDescriptor wake_;
  std::mutex inbox_mutex_;
  CommandBacklog backlog_;  // under inbox_mutex_
  bool state_wanted_ = false;
  bool sending_ = false;  // a command of ours is in the server's queue or on the line
  std::function<void(bool)> reach_;
  bool reach_home_assistant_ = false;
  std::optional<bool> reachable_;
  std::optional<EventLoop::TimerId> reach_timer_;
  std::unique_ptr<mqtt::MqttBridge> bridge_;  // last: its thread stops before the rest goes
};

}  // namespace kelvra::server
