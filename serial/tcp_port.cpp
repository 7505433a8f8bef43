#include "serial/tcp_port.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "posix/file_descriptor.hpp"
#include "serial/line_timing.hpp"
#include "serial/tcp_error.hpp"
#include "serial/tcp_name.hpp"
#include "serial/timed_io.hpp"

namespace kelvra::serial {

namespace {

using Clock = std::chrono::steady_clock;
using posix::FileDescriptor;

// A far end that vanishes without closing (its machine loses power, a cable is pulled) sends
// nothing, and a read would wait for it in vain for ever while the window shows the last state it
// reported. Keep-alive probes while the line is quiet and a bound on unacknowledged data make
// such a connection fail within seconds, as an unplugged module does.
constexpr int kKeepAliveIdleSeconds = 5;
constexpr int kKeepAliveIntervalSeconds = 1;
constexpr int kKeepAliveProbes = 3;
constexpr unsigned kUnacknowledgedLimitMs = 8000;

std::error_code last_os_error() {
  return {errno, std::generic_category()};
}

// Waits for `events` on `fd` until `deadline`; the events that came, 0 when the time ran out, -1
// on an error of poll itself.
int poll_until(int fd, short events, Clock::time_point deadline) {
  while (true) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    pollfd entry{.fd = fd, .events = events, .revents = 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return -1;
    if (ready > 0) return entry.revents;
  }
}

FileDescriptor connect_one(const SocketAddress& address, Clock::time_point deadline,
                           std::error_code& error) {
  FileDescriptor socket(
      ::socket(address.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!socket) {
    error = last_os_error();
    return {};
  }
  if (::connect(socket.get(), address.get(), address.length) == 0) return socket;
  if (errno != EINPROGRESS) {
    error = last_os_error();
    return {};
  }
  const int events = poll_until(socket.get(), POLLOUT, deadline);
  if (events < 0) {
    error = last_os_error();
    return {};
  }
  if (events == 0) {
    error = std::make_error_code(std::errc::timed_out);
    return {};
  }
  int failure = 0;
  socklen_t length = sizeof failure;
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &failure, &length) != 0) {
    error = last_os_error();
    return {};
  }
  if (failure != 0) {
    error = {failure, std::generic_category()};
    return {};
  }
  return socket;
}

// The first address that connects; the error of the last one tried when none does.
FileDescriptor connect_any(const std::vector<SocketAddress>& addresses, Clock::time_point deadline,
                           std::error_code& error) {
  for (const SocketAddress& address : addresses) {
    error.clear();
    FileDescriptor socket = connect_one(address, deadline, error);
    if (socket) return socket;
    if (Clock::now() >= deadline) break;
  }
  return {};
}

// The server's refusal, when it closes the connection before `until`: the text it sent then says
// why. Nothing it sent is taken from the socket.
std::error_code refusal(int socket, Clock::time_point until) {
  const int events = poll_until(socket, POLLRDHUP, until);
  if (events <= 0) return {};
  std::array<char, 64> text{};
  const ssize_t count = ::recv(socket, text.data(), text.size(), MSG_PEEK);
  const std::string_view said(text.data(), count > 0 ? static_cast<std::size_t>(count) : 0);
  if (said.starts_with("Port already in use")) {
    return std::make_error_code(std::errc::device_or_resource_busy);
  }
  return TcpError::ClosedAtOnce;
}

void tune(int socket) {
  const int on = 1;
  // Frames are small and each one is sent whole: they go out at once, not when the last one has
  // been acknowledged.
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleSeconds,
               sizeof kKeepAliveIdleSeconds);
  ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalSeconds,
               sizeof kKeepAliveIntervalSeconds);
  ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof kKeepAliveProbes);
  ::setsockopt(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUnacknowledgedLimitMs,
               sizeof kUnacknowledgedLimitMs);
}

class TcpConnection final : public Connection {
 public:
  explicit TcpConnection(FileDescriptor socket) : socket_(std::move(socket)) {}

  bool GetCommState(Dcb& dcb) override {
    dcb = line_;
    return true;
  }

  bool SetCommState(const Dcb& dcb) override {
    line_ = dcb;
    shortest_interval_ms_ = shortest_read_interval_ms(dcb);
    return true;
  }

  bool SetupComm(std::uint32_t, std::uint32_t) override { return true; }

  bool SetCommTimeouts(const CommTimeouts& timeouts) override {
    timeouts_ = timeouts;
    return true;
  }

  bool EscapeCommFunction(Escape) override { return true; }

  bool WriteFile(std::span<const std::uint8_t> data, std::size_t& written) override {
    std::error_code error;
    if (!timed_send(socket_.get(), data, timeouts_, written, error)) return failed(error);
    return true;
  }

  bool ReadFile(std::span<std::uint8_t> buffer, std::size_t& read) override {
    std::error_code error;
    if (!timed_read(socket_.get(), buffer,
                    with_read_interval_at_least(timeouts_, shortest_interval_ms_), read, error)) {
      return failed(error);
    }
    return true;
  }

  std::error_code last_error() const override { return last_error_; }

 private:
  // The reader sees a reset or a lost connection only as a broken line; the socket keeps the
  // reason, and a connection the far side ended in order has none.
  bool failed(std::error_code error) {
    if (error == std::errc::io_error) {
      int pending = 0;
      socklen_t length = sizeof pending;
      ::getsockopt(socket_.get(), SOL_SOCKET, SO_ERROR, &pending, &length);
      error = pending != 0 ? std::error_code(pending, std::generic_category())
                           : make_error_code(TcpError::ClosedByFarSide);
    }
    last_error_ = error;
    return false;
  }

  FileDescriptor socket_;
  std::error_code last_error_;
  Dcb line_;
  CommTimeouts timeouts_{};
  std::uint32_t shortest_interval_ms_ = 0;
};

}  // namespace

std::unique_ptr<Connection> open_tcp_port(const std::string& name, std::error_code& error,
                                          const HostLookup& lookup) {
  const Clock::time_point deadline = Clock::now() + kTcpOpenTimeLimit;
  const std::optional<TcpName> parsed = parse_tcp_name(name, error);
  if (!parsed) return nullptr;
  const std::vector<SocketAddress> addresses = resolve_host(*parsed, deadline, error, lookup);
  if (addresses.empty()) return nullptr;
  FileDescriptor socket = connect_any(addresses, deadline, error);
  if (!socket) return nullptr;
  error = refusal(socket.get(), std::min(deadline, Clock::now() + kTcpRefusalWait));
  if (error) return nullptr;
  tune(socket.get());
  return std::make_unique<TcpConnection>(std::move(socket));
}

}  // namespace kelvra::serial
