/*
 * Plays the panel's side of a port for the tests: it writes command bytes, then gathers reply
 * bytes with poll until a count, a hang-up or a deadline ends the wait. exchange chains the two
 * for one command and its reply. read also notes when bytes arrived, so that tests can judge
 * pacing and pauses.
 */
#include "port_client.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "posix/raw_line.hpp"

namespace kelvra::sim::testing {
namespace {

// A path that is no terminal (a FIFO standing in for a port) is used as it is.
posix::FileDescriptor open_raw(const std::string& path) {
  posix::FileDescriptor fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) throw std::system_error(errno, std::generic_category(), "open " + path);
  posix::set_raw_9600_8n1(fd.get());
  return fd;
}

}  // namespace

PortClient::PortClient(const std::string& path) : fd_(open_raw(path)) {}

bool PortClient::send(std::span<const std::uint8_t> bytes) {
  return ::write(fd_.get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

PortClient::Read PortClient::read(std::size_t count, Millis timeout, Millis gap) {
  using Clock = std::chrono::steady_clock;
  Read result;
  const auto deadline = Clock::now() + timeout;
  Clock::time_point first{}, last{};
  while (result.bytes.size() < count) {
    const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
    if (left < Millis::zero()) break;
    pollfd entry{fd_.get(), POLLIN, 0};
    // The cast to milliseconds rounds down, so one is added: with 0.6 ms left, left is 0 and poll
    // still sleeps for 1 ms instead of spinning.
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    std::uint8_t buffer[64];
    const std::size_t wanted = std::min(sizeof buffer, count - result.bytes.size());
    const ssize_t got = ::read(fd_.get(), buffer, wanted);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // poll reported the port ready, so an end of file or any other error here means the line is
    // gone.
    if (got <= 0) {
      result.failed = true;
      break;
    }
    const auto now = Clock::now();
    // With a gap of 15 ms, 5 bytes and then 9 more 40 ms later give bursts {5, 9}.
    if (result.bursts.empty() || now - last > gap) {
      result.bursts.push_back(0);
      if (result.bytes.empty()) first = now;
    }
    result.bursts.back() += static_cast<std::size_t>(got);
    last = now;
    result.bytes.insert(result.bytes.end(), buffer, buffer + got);
  }
  result.first_to_last = last - first;
  return result;
}

std::optional<Frame> PortClient::exchange(const Frame& command) {
  if (!send(command)) return std::nullopt;
  const Read reply = read(kFrameSize);
  if (reply.bytes.size() != kFrameSize) return std::nullopt;
  Frame frame;
  std::copy(reply.bytes.begin(), reply.bytes.end(), frame.begin());
  return frame;
}

}  // namespace kelvra::sim::testing
