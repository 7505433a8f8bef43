#pragma once

#include <poll.h>

#include <chrono>
#include <span>
#include <system_error>

namespace kelvra::posix {

// Waits until `fd` has one of `events` (poll's POLLIN, POLLOUT, ...) or `deadline` has passed on
// the monotonic clock, so that a clock set by hand moves no deadline; signals do not cut the wait
// short. Gives the events that came, as poll's revents: they may also hold POLLERR, POLLHUP or
// POLLNVAL, which poll reports unasked. 0 when the deadline came first, and 0 with `error` set
// when the wait itself failed.
short wait_fd(int fd, short events, std::chrono::steady_clock::time_point deadline,
              std::error_code& error);

// The same wait on several descriptors at once: true when any of `entries` has its revents set,
// false when the deadline came first or (with `error` set) the wait failed.
bool wait_fds(std::span<pollfd> entries, std::chrono::steady_clock::time_point deadline,
              std::error_code& error);

}  // namespace kelvra::posix
