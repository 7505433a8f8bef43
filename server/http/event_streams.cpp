#include "server/http/event_streams.hpp"

namespace kelvra::server::http {

// What one stream has still to send: the rest of an event already begun, which must go out
// whole, and the latest event not begun, which a newer one replaces.
class EventStreams::Feed : public EventSource {
 public:
  Feed(EventStreams& streams, std::string first) : streams_(streams), begun_(std::move(first)) {
    streams_.feeds_.insert(this);
  }
  ~Feed() override { streams_.feeds_.erase(this); }

  std::string take(std::size_t most) override {
    if (begun_.empty()) begun_ = std::exchange(next_, {});
    std::string due = begun_.substr(0, most);
    begun_.erase(0, due.size());
    return due;
  }
  void on_due(std::function<void()> wake) override { wake_ = std::move(wake); }

  void put(std::string event) {
    next_ = std::move(event);
    if (wake_) wake_();
  }
  bool idle() const { return begun_.empty() && next_.empty(); }

 private:
  EventStreams& streams_;
  std::string begun_;
  std::string next_;
  std::function<void()> wake_;
};

EventStreams::EventStreams(EventLoop& loop, StateHub& hub, std::function<std::string()> state_text)
    : loop_(loop), hub_(hub), state_text_(std::move(state_text)) {
  hub_.subscribe(*this);
  arm_keep_alive();
}

EventStreams::~EventStreams() {
  hub_.unsubscribe(*this);
  if (keep_alive_) loop_.cancel(*keep_alive_);
}

std::shared_ptr<EventSource> EventStreams::open() {
  if (feeds_.size() >= kMostStreams) return nullptr;
  return std::make_shared<Feed>(*this,
                                "retry: " + std::to_string(kRetry.count()) + "\n" + event_text());
}

void EventStreams::on_state(const ModuleSnapshot&, const StateChanges& changes) {
  if (!changes.any()) return;
  ++changes_;
  const std::string event = event_text();
  for (Feed* feed : std::set<Feed*>(feeds_)) feed->put(event);
}

std::string EventStreams::event_text() const {
  std::string text = state_text_();
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return "id: " + std::to_string(changes_) + "\nevent: state\ndata: " + text + "\n\n";
}

void EventStreams::arm_keep_alive() {
  keep_alive_ = loop_.at(EventLoop::Clock::now() + kKeepAlive, [this] {
    keep_alive_.reset();
    for (Feed* feed : std::set<Feed*>(feeds_)) {
      if (feed->idle()) feed->put(":\n\n");
    }
    arm_keep_alive();
  });
}

}  // namespace kelvra::server::http
