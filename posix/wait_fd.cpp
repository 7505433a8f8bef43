#include "posix/wait_fd.hpp"

#include <poll.h>

#include <ctime>

#include "posix/error.hpp"

namespace kelvra::posix {

short wait_fd(int fd, short events, std::chrono::steady_clock::time_point deadline,
              std::error_code& error) {
  using Clock = std::chrono::steady_clock;
  while (true) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return 0;
    const auto remaining = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
    const timespec timeout{.tv_sec = static_cast<std::time_t>(remaining.count() / 1'000'000'000),
                           .tv_nsec = static_cast<long>(remaining.count() % 1'000'000'000)};
    pollfd entry{.fd = fd, .events = events, .revents = 0};
    const int ready = ::ppoll(&entry, 1, &timeout, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      error = last_errno();
      return 0;
    }
    // A wait that ended a hair before the deadline goes on: the clock decides, not the timer.
    if (ready > 0 && entry.revents != 0) return entry.revents;
  }
}

}  // namespace kelvra::posix
