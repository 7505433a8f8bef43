#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>

namespace kelvra::server {

// One thread's wait on descriptors and timers, in ppoll. Callbacks run on that thread, one at a
// time, and may add or remove watches and timers, the loop's own included.
class EventLoop {
 public:
  using Clock = std::chrono::steady_clock;
  using TimerId = std::uint64_t;

  // `ready` is called with poll's revents whenever `fd` has one of `events`, an error or a hang-up.
  // A second watch of the same descriptor replaces the first.
  void watch(int fd, short events, std::function<void(short revents)> ready);
  void unwatch(int fd);

  // `due` is called once, at `when` or as soon after it as the loop is free. A timer that is due
  // runs only after the descriptors that are ready at that moment have been served.
  TimerId at(Clock::time_point when, std::function<void()> due);
  void cancel(TimerId id);

  // Serves watches and timers until stop() is called. Throws std::system_error when the wait fails.
  void run();
  void stop() { stopping_ = true; }

 private:
  struct Watch {
    short events;
    std::function<void(short)> ready;
    std::uint64_t serial;
  };
  struct Timer {
    Clock::time_point when;
    std::function<void()> due;
  };

  void run_due_timers();

  std::map<int, Watch> watches_;
  std::map<TimerId, Timer> timers_;
  std::uint64_t next_serial_ = 1;
  TimerId next_timer_ = 1;
  bool stopping_ = false;
};

}  // namespace kelvra::server
