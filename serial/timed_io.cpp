#include "serial/timed_io.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <limits>

namespace kelvra::serial {

namespace {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC: a clock set by hand moves no deadline
using Milliseconds = std::chrono::duration<std::uint64_t, std::milli>;

// Far beyond any wait that matters, and far from the end of the clock's range.
constexpr Milliseconds kLongestWait = std::chrono::hours(24 * 366 * 100);

// per_byte * count + constant, without overflow.
Milliseconds total_timeout(std::uint32_t per_byte, std::uint32_t constant, std::size_t count) {
  const std::uint64_t limit = kLongestWait.count();
  if (per_byte != 0 && count > (limit - constant) / per_byte) return kLongestWait;
  return Milliseconds(std::uint64_t{per_byte} * count + constant);
}

Clock::time_point after(Clock::time_point start, Milliseconds wait) {
  return start + std::chrono::duration_cast<Clock::duration>(wait);
}

enum class Wait { Ready, TimedOut, Broken };

std::error_code last_errno() {
  return {errno, std::generic_category()};
}

// A descriptor that is no longer valid says so; every other broken wait is the line's I/O error.
std::error_code broken_reason(short revents) {
  if ((revents & POLLNVAL) != 0) return std::make_error_code(std::errc::bad_file_descriptor);
  return std::make_error_code(std::errc::io_error);
}

Wait wait_for(int fd, short events, Clock::time_point deadline, std::error_code& error) {
  while (true) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return Wait::TimedOut;
    const auto remaining = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
    const timespec timeout{.tv_sec = static_cast<std::time_t>(remaining.count() / 1'000'000'000),
                           .tv_nsec = static_cast<long>(remaining.count() % 1'000'000'000)};
    pollfd poll_fd{.fd = fd, .events = events, .revents = 0};
    const int ready = ::ppoll(&poll_fd, 1, &timeout, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      error = last_errno();
      return Wait::Broken;
    }
    if (ready == 0) continue;  // the clock decides, should the wait have ended a hair early
    if ((poll_fd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      error = broken_reason(poll_fd.revents);
      return Wait::Broken;
    }
    if ((poll_fd.revents & events) != 0) return Wait::Ready;
  }
}

}  // namespace

bool timed_read(int fd, std::span<std::uint8_t> buffer, const CommTimeouts& timeouts,
                std::size_t& count, std::error_code& error) {
  count = 0;
  const Clock::time_point start = Clock::now();
  const Clock::time_point total_deadline =
      after(start, total_timeout(timeouts.ReadTotalTimeoutMultiplier,
                                 timeouts.ReadTotalTimeoutConstant, buffer.size()));
  Clock::time_point last_byte = start;
  while (count < buffer.size()) {
    const ssize_t got = ::read(fd, buffer.data() + count, buffer.size() - count);
    if (got > 0) {
      count += static_cast<std::size_t>(got);
      last_byte = Clock::now();
      continue;
    }
    if (got == 0) {
      error = std::make_error_code(std::errc::io_error);
      return false;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      error = last_errno();
      return false;
    }

    Clock::time_point deadline = total_deadline;
    if (count > 0) {
      deadline = std::min(deadline, after(last_byte, Milliseconds(timeouts.ReadIntervalTimeout)));
    }
    switch (wait_for(fd, POLLIN, deadline, error)) {
      case Wait::Ready:
        break;
      case Wait::TimedOut:
        return true;
      case Wait::Broken:
        return false;
    }
  }
  return true;
}

bool timed_write(int fd, std::span<const std::uint8_t> data, const CommTimeouts& timeouts,
                 std::size_t& count, std::error_code& error) {
  count = 0;
  const Clock::time_point deadline =
      after(Clock::now(), total_timeout(timeouts.WriteTotalTimeoutMultiplier,
                                        timeouts.WriteTotalTimeoutConstant, data.size()));
  while (count < data.size()) {
    const ssize_t put = ::write(fd, data.data() + count, data.size() - count);
    if (put > 0) {
      count += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      error = last_errno();
      return false;
    }

    switch (wait_for(fd, POLLOUT, deadline, error)) {
      case Wait::Ready:
        break;
      case Wait::TimedOut:
        return true;
      case Wait::Broken:
        return false;
    }
  }
  return true;
}

}  // namespace kelvra::serial
