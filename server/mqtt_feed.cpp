/*
 * Carries command frames from the MQTT bridge's network thread to the loop's thread, and the
 * server's replies and link changes to the bridge. The bridge's callback puts a frame in inbox_
 * and raises the eventfd; the loop then runs take_commands(), which submits what has gathered.
 * Both threads use the inbox and the log, each under its own mutex.
 */
#include "server/mqtt_feed.hpp"

#include <poll.h>
#include <sys/eventfd.h>

#include <cstdint>
#include <system_error>

#include "protocol/status_frame.hpp"

namespace kelvra::server {

MqttFeed::MqttFeed(EventLoop& loop, Server& server, mqtt::BridgeSettings settings,
                   std::ostream& log)
    : loop_(loop), server_(server), log_(log), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!wake_) throw std::system_error(errno, std::generic_category(), "eventfd");
  loop_.watch(wake_.get(), POLLIN, [this](short) { take_commands(); });
  // Made after the eventfd and its watch, since the callbacks may run on the other thread before
  // this constructor ends.
  bridge_ = std::make_unique<mqtt::MqttBridge>(
      std::move(settings),
      [this](const Frame& frame) {
        {
          const std::lock_guard lock(inbox_mutex_);
          inbox_.push_back(frame);
        }
        const std::uint64_t one = 1;
        // A full counter already wakes the loop, so a failed write loses nothing.
        [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
      },
      [this](const std::string& line) {
        const std::lock_guard lock(log_mutex_);
        log_ << "kelvrad: " + line + "\n" << std::flush;
      });
  // Registered last, because the listener methods use bridge_ without a test for null.
  server_.add_status_listener(*this);
}

MqttFeed::~MqttFeed() {
  bridge_.reset();
  loop_.unwatch(wake_.get());
}

void MqttFeed::on_reply(const Frame&, const Frame& reply) {
  std::uint32_t crc = 0;
  // A reply that does not decode is not passed on.
  if (const auto decoded = Decodifica_Retorno(reply, crc)) bridge_->on_status(*decoded);
}

void MqttFeed::on_link_up() {
  bridge_->on_link(true);
}

void MqttFeed::on_link_down() {
  bridge_->on_link(false);
}

void MqttFeed::take_commands() {
  std::uint64_t count = 0;
  // Resets the counter before the inbox is emptied: a frame added in between raises it again,
  // which costs at most an idle wake-up. In the other order that frame could wait unnoticed.
  [[maybe_unused]] const auto read = ::read(wake_.get(), &count, sizeof count);
  std::deque<Frame> frames;
  {
    const std::lock_guard lock(inbox_mutex_);
    // The lock covers the swap alone, so the network thread is not held up while frames are
    // submitted.
    frames.swap(inbox_);
  }
  for (const Frame& frame : frames) {
    // The answer is ignored here because replies reach the bridge through on_reply().
    if (!server_.submit(frame, [](const std::optional<Frame>&) {})) {
      const std::lock_guard lock(log_mutex_);
      log_ << "kelvrad: MQTT: a command was not sent: the module's link is down\n" << std::flush;
    }
  }
}

}  // namespace kelvra::server
