/*
 * Moves bytes over a non-blocking descriptor until the buffer is done, a deadline passes or the
 * line fails. Both loops try the transfer first and call wait_for only when nothing could be
 * moved, so bytes already there are taken without a poll. The total deadline is fixed once at the
 * start; a read adds a second one that moves with each arrival. The count is updated after each
 * transfer, so a failure still reports what was moved before it.
 */
#include "serial/timed_io.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "posix/error.hpp"
#include "posix/wait_fd.hpp"

namespace kelvra::serial {

namespace {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC: a clock set by hand moves no deadline
using Milliseconds = std::chrono::duration<std::uint64_t, std::milli>;

// Far beyond any wait that matters, and far from the end of the clock's range.
constexpr Milliseconds kLongestWait = std::chrono::hours(24 * 366 * 100);

// per_byte * count + constant, without overflow.
Milliseconds total_timeout(std::uint32_t per_byte, std::uint32_t constant, std::size_t count) {
  const std::uint64_t limit = kLongestWait.count();
  // The division tests the product without forming it, and limit - constant cannot wrap, as the
  // limit is about 3.2e12 ms and a 32-bit constant at most about 4.3e9. With 10 ms per byte, a
  // constant of 50 and 8 bytes, the result is 130 ms.
  if (per_byte != 0 && count > (limit - constant) / per_byte) return kLongestWait;
  return Milliseconds(std::uint64_t{per_byte} * count + constant);
}

Clock::time_point after(Clock::time_point start, Milliseconds wait) {
  return start + std::chrono::duration_cast<Clock::duration>(wait);
}

enum class Wait { Ready, TimedOut, Broken };

// A descriptor that is no longer valid says so; every other broken wait is the line's I/O error.
Wait wait_for(int fd, short events, Clock::time_point deadline, std::error_code& error) {
  const short revents = posix::wait_fd(fd, events, deadline, error);
  if (error) return Wait::Broken;
  if ((revents & POLLNVAL) != 0) {
    error = std::make_error_code(std::errc::bad_file_descriptor);
    return Wait::Broken;
  }
  if ((revents & (POLLERR | POLLHUP)) != 0) {
    error = std::make_error_code(std::errc::io_error);
    return Wait::Broken;
  }
  return revents == 0 ? Wait::TimedOut : Wait::Ready;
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
    // The loop condition leaves at least one byte to ask for, so a 0 here cannot come from an
    // empty request.
    if (got == 0) {
      error = std::make_error_code(std::errc::io_error);
      return false;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      error = posix::last_errno();
      return false;
    }

    Clock::time_point deadline = total_deadline;
    // Before the first byte only the total limit counts. With a total of 130 ms and an interval of
    // 20, a byte at 40 ms puts the deadline at 60, and one at 120 leaves it at 130.
    if (count > 0) {
      deadline = std::min(deadline, after(last_byte, Milliseconds(timeouts.ReadIntervalTimeout)));
    }
    // A time-out ends the call with what came so far.
    const Wait wait = wait_for(fd, POLLIN, deadline, error);
    if (wait != Wait::Ready) return wait == Wait::TimedOut;
  }
  return true;
}

bool timed_write(int fd, std::span<const std::uint8_t> data, const CommTimeouts& timeouts,
                 std::size_t& count, std::error_code& error, PutBytes put) {
  count = 0;
  const Clock::time_point deadline =
      after(Clock::now(), total_timeout(timeouts.WriteTotalTimeoutMultiplier,
                                        timeouts.WriteTotalTimeoutConstant, data.size()));
  while (count < data.size()) {
    const ssize_t put_count = put(fd, data.data() + count, data.size() - count);
    if (put_count > 0) {
      count += static_cast<std::size_t>(put_count);
      continue;
    }
    // errno means something only after a negative result; a put that returns 0 goes on to the
    // wait, as a full line does.
    if (put_count < 0 && errno == EINTR) continue;
    if (put_count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      error = posix::last_errno();
      return false;
    }

    // A time-out ends the call with what came so far.
    const Wait wait = wait_for(fd, POLLOUT, deadline, error);
    if (wait != Wait::Ready) return wait == Wait::TimedOut;
  }
  return true;
}

}  // namespace kelvra::serial
