/*
 * Waits with ppoll in a loop that works out the time left anew on each round, so interruptions and
 * early wake-ups neither shorten nor lengthen the wait. wait_fd wraps its single descriptor in a
 * span of one and shares that loop.
 */
#include "posix/wait_fd.hpp"

#include <algorithm>
#include <ctime>

#include "posix/error.hpp"

namespace kelvra::posix {

bool wait_fds(std::span<pollfd> entries, std::chrono::steady_clock::time_point deadline,
              std::error_code& error) {
  using Clock = std::chrono::steady_clock;
  while (true) {
    const Clock::time_point now = Clock::now();
    // A deadline already passed gives false without a poll, even if data is waiting.
    if (now >= deadline) return false;
    const auto remaining = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
    // With 1.5 s left, 1'500'000'000 ns splits into 1 s and 500'000'000 ns; tv_nsec must stay
    // below one second.
    const timespec timeout{.tv_sec = static_cast<std::time_t>(remaining.count() / 1'000'000'000),
                           .tv_nsec = static_cast<long>(remaining.count() % 1'000'000'000)};
    for (pollfd& entry : entries) entry.revents = 0;
    const int ready = ::ppoll(entries.data(), entries.size(), &timeout, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      error = last_errno();
      return false;
    }
    // A wait that ended a hair before the deadline goes on: the clock decides, not the timer.
    if (ready > 0 && std::any_of(entries.begin(), entries.end(),
                                 [](const pollfd& entry) { return entry.revents != 0; })) {
      return true;
    }
  }
}

short wait_fd(int fd, short events, std::chrono::steady_clock::time_point deadline,
              std::error_code& error) {
  pollfd entry{.fd = fd, .events = events, .revents = 0};
  return wait_fds(std::span(&entry, 1), deadline, error) ? entry.revents : 0;
}

}  // namespace kelvra::posix
