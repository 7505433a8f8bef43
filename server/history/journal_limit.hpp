#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace kelvra::server {

// How many changes go to the journal: a chattering input must not flood it, while the store keeps
// every change regardless. Each point may have kPerPoint messages in a window of kWindow, and all
// points together kOverall; what is held back is counted, and the point's next message says how
// many of its changes were not logged before it.
class JournalLimit {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kPerPoint = 10;
  static constexpr int kOverall = 200;
  static constexpr std::chrono::seconds kWindow{10};

  struct Verdict {
    bool send = false;
    std::uint64_t held_back = 0;  // of this point's changes, since its last message; when sent
  };

  Verdict admit(const std::string& point, Clock::time_point now);

 private:
  struct Window {
    Clock::time_point start{};
    int sent = 0;
  };
  struct PointCount {
    Window window;
    std::uint64_t held_back = 0;
  };

  static bool take(Window& window, int most, Clock::time_point now);

  Window overall_;
  std::map<std::string, PointCount, std::less<>> points_;
};

}  // namespace kelvra::server
