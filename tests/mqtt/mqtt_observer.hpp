#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mqtt/mosquitto_client.hpp"

namespace kelvra::mqtt::testing {

using Clock = std::chrono::steady_clock;

struct Received {
  std::string topic;
  std::string payload;
  bool retained = false;
  Clock::time_point when;
};

// Things that arrive on another thread, kept in order, with a wait for one that fits.
template <typename T>
class Mailbox {
 public:
  void put(T item) {
    {
      const std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
    }
    arrived_.notify_all();
  }
  // The first item from `from` on that satisfies `fits`, waiting up to `timeout` for it.
  std::optional<T> wait_for(const std::function<bool(const T&)>& fits,
                            std::chrono::milliseconds timeout, std::size_t from = 0) {
    std::unique_lock lock(mutex_);
    std::optional<T> found;
    arrived_.wait_for(lock, timeout, [&] {
      for (std::size_t i = from; i < items_.size(); ++i) {
        if (fits(items_[i])) {
          found = items_[i];
          return true;
        }
      }
      return false;
    });
    return found;
  }
  std::vector<T> items() {
    const std::lock_guard lock(mutex_);
    return items_;
  }
  std::size_t size() {
    const std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<T> items_;
};

// A client of the test broker that subscribes to everything and keeps what it receives, and can
// publish as Home Assistant or a user would.
class MqttObserver {
 public:
  explicit MqttObserver(std::uint16_t port, const std::string& name = "observer");

  bool wait_connected(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void publish(const std::string& topic, const std::string& payload, bool retain = false);

  // The first message on `topic` (with `payload`, when given) from the `from`th on.
  std::optional<Received> wait_for(const std::string& topic,
                                   const std::optional<std::string>& payload,
                                   std::chrono::milliseconds timeout, std::size_t from = 0);
  Mailbox<Received>& received() { return received_; }

 private:
  Mailbox<Received> received_;
  Mailbox<int> connections_;
  MosquittoClient client_;
};

}  // namespace kelvra::mqtt::testing
