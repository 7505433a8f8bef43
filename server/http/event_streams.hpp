#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "server/event_loop.hpp"
#include "server/http/route_table.hpp"
#include "server/state_hub.hpp"

namespace kelvra::server::http {

// The server-sent events of the module's state: each event is the whole state, as GET /api/state
// answers it, so a client that connects, or comes back after losing its connection, needs no
// other request; the first event at connection is the state as it is then. An event goes out at
// every change the hub tells, the link's included, with an id that counts the changes and a
// retry time for the browser. A client that reads slower than the changes come is sent the latest
// state when it is ready again, never a backlog. A comment goes out every kKeepAlive, so that a
// client that has gone is found out and no proxy closes a quiet stream.
class EventStreams : public StateSubscriber {
 public:
  static constexpr std::size_t kMostStreams = 64;
  static constexpr std::chrono::seconds kKeepAlive{15};
  static constexpr std::chrono::milliseconds kRetry{1000};

  // `state_text` gives the state as GET /api/state answers it, a line of JSON.
  EventStreams(EventLoop& loop, StateHub& hub, std::function<std::string()> state_text);
  EventStreams(const EventStreams&) = delete;
  EventStreams& operator=(const EventStreams&) = delete;
  ~EventStreams() override;

  // A new stream; nothing when kMostStreams are open.
  std::shared_ptr<EventSource> open();
  std::size_t stream_count() const { return feeds_.size(); }

  void on_state(const ModuleSnapshot& state, const StateChanges& changes) override;

 private:
  class Feed;

  std::string event_text() const;
  void arm_keep_alive();

  EventLoop& loop_;
  StateHub& hub_;
  std::function<std::string()> state_text_;
  std::set<Feed*> feeds_;
  std::uint64_t changes_ = 0;
  std::optional<EventLoop::TimerId> keep_alive_;
};

}  // namespace kelvra::server::http
