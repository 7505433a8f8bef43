#include "server/mqtt_feed.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

#include "serial/usb_device.hpp"

namespace kelvra::server {

MqttFeed::MqttFeed(EventLoop& loop, Server& server, mqtt::BridgeSettings settings,
                   std::ostream& log)
    : loop_(loop), server_(server), log_(log), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!wake_) throw std::system_error(errno, std::generic_category(), "eventfd");
  loop_.watch(wake_.get(), POLLIN, [this](short) { take_inbox(); });
  if (!settings.device.serial_number) {
    settings.device.serial_number = serial::usb_serial_number(server.port());
  }
  bridge_ = std::make_unique<mqtt::MqttBridge>(
      std::move(settings),
      [this](const ModuleCommand& command, const std::string& topic) {
        {
          const std::lock_guard lock(inbox_mutex_);
          backlog_.push(command, topic, CommandBacklog::Clock::now());
        }
        wake();
      },
      [this] {
        {
          const std::lock_guard lock(inbox_mutex_);
          state_wanted_ = true;
        }
        wake();
      },
      [this](const std::string& line) { say(line); });
  server_.hub().subscribe(*this);
}

MqttFeed::~MqttFeed() {
  if (reach_timer_) loop_.cancel(*reach_timer_);
  server_.hub().unsubscribe(*this);
  bridge_.reset();
  loop_.unwatch(wake_.get());
}

void MqttFeed::on_state(const ModuleSnapshot& state, const StateChanges& changes) {
  bridge_->publish(state, changes);
}

void MqttFeed::follow_reach(std::function<void(bool)> reach, bool home_assistant) {
  reach_ = std::move(reach);
  reach_home_assistant_ = home_assistant;
  reachable_.reset();
  check_reach();
}

void MqttFeed::check_reach() {
  const bool now =
      bridge_->reachable() && !(reach_home_assistant_ && bridge_->home_assistant_offline());
  if (reachable_ != now) {
    reachable_ = now;
    reach_(now);
  }
  reach_timer_ = loop_.at(EventLoop::Clock::now() + kReachCheck, [this] {
    reach_timer_.reset();
    check_reach();
  });
}

void MqttFeed::wake() {
  const std::uint64_t one = 1;
  // A full counter already wakes the loop, so a failed write loses nothing.
  [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
}

void MqttFeed::take_inbox() {
  std::uint64_t count = 0;
  [[maybe_unused]] const auto read = ::read(wake_.get(), &count, sizeof count);
  bool wanted = false;
  {
    const std::lock_guard lock(inbox_mutex_);
    wanted = std::exchange(state_wanted_, false);
  }
  if (wanted) bridge_->publish(server_.hub().state(), StateChanges::everything());
  send_next();
}

void MqttFeed::send_next() {
  const StateHub& hub = server_.hub();
  while (!sending_) {
    std::optional<CommandBacklog::Waiting> next;
    std::vector<CommandBacklog::Waiting> expired;
    {
      const std::lock_guard lock(inbox_mutex_);
      next = backlog_.take(CommandBacklog::Clock::now(), expired);
    }
    for (const CommandBacklog::Waiting& old : expired) {
      say("MQTT: " + old.topic + ": waited more than " +
          std::to_string(CommandBacklog::kMostAge.count()) + " s for the line; dropped");
      server_.count_dropped("mqtt");
    }
    if (!next) return;
    const ChangeSource source(ChangeSource::Kind::mqtt);
    if (hub.state().status && server_.interlock_refusal(next->command, source)) {
      // The switch that asked shows the module's state again, not the one it was refused.
      say("MQTT: " + next->topic + ": refused by an interlock; the state is published again");
      bridge_->publish(hub.state(), StateChanges::everything());
      continue;
    }
    // Nothing is sent on a guess: until the module has answered since its link came up, the
    // outputs every frame carries are not known.
    sending_ = hub.state().status && server_.submit(next->command, source, [this](const auto&) {
      sending_ = false;
      send_next();
    });
    if (!sending_) {
      say("MQTT: " + next->topic + ": the module " +
          (hub.state().silent ? "is silent" : "'s link is down") + "; nothing sent");
    }
  }
}

void MqttFeed::say(const std::string& line) {
  const std::lock_guard lock(log_mutex_);
  log_ << "kelvrad: " + line + "\n" << std::flush;
}

}  // namespace kelvra::server
