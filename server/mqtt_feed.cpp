#include "server/mqtt_feed.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

namespace kelvra::server {

MqttFeed::MqttFeed(EventLoop& loop, Server& server, mqtt::BridgeSettings settings,
                   std::ostream& log)
    : loop_(loop), server_(server), log_(log), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!wake_) throw std::system_error(errno, std::generic_category(), "eventfd");
  loop_.watch(wake_.get(), POLLIN, [this](short) { take_inbox(); });
  bridge_ = std::make_unique<mqtt::MqttBridge>(
      std::move(settings),
      [this](const ModuleCommand& command, const std::string& topic) {
        {
          const std::lock_guard lock(inbox_mutex_);
          inbox_.push_back({command, topic});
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
  server_.hub().unsubscribe(*this);
  bridge_.reset();
  loop_.unwatch(wake_.get());
}

void MqttFeed::on_state(const ModuleSnapshot& state, const StateChanges& changes) {
  bridge_->publish(state, changes);
}

void MqttFeed::wake() {
  const std::uint64_t one = 1;
  // A full counter already wakes the loop, so a failed write loses nothing.
  [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
}

void MqttFeed::take_inbox() {
  std::uint64_t count = 0;
  [[maybe_unused]] const auto read = ::read(wake_.get(), &count, sizeof count);
  std::deque<Asked> asked;
  bool wanted = false;
  {
    const std::lock_guard lock(inbox_mutex_);
    asked.swap(inbox_);
    wanted = std::exchange(state_wanted_, false);
  }
  const StateHub& hub = server_.hub();
  if (wanted) bridge_->publish(hub.state(), StateChanges::everything());
  for (const Asked& message : asked) {
    // Nothing is sent on a guess: until the module has answered since its link came up, the
    // outputs every frame carries are not known.
    if (!hub.state().status || !server_.submit(message.command, {})) {
      say("MQTT: " + message.topic + ": the module " +
          (hub.state().silent ? "is silent" : "'s link is down") + "; nothing sent");
    }
  }
}

void MqttFeed::say(const std::string& line) {
  const std::lock_guard lock(log_mutex_);
  log_ << "kelvrad: " + line + "\n" << std::flush;
}

}  // namespace kelvra::server
