#include "serial/tcp_port.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "posix/file_descriptor.hpp"
#include "posix/wait_fd.hpp"
#include "serial/socket_connection.hpp"
#include "serial/tcp_error.hpp"
#include "serial/tcp_name.hpp"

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

// The first address that connects; the error of the last one tried when none does.
FileDescriptor connect_any(const std::vector<SocketAddress>& addresses, Clock::time_point deadline,
                           std::error_code& error) {
  for (const SocketAddress& address : addresses) {
    error.clear();
    FileDescriptor socket =
        connect_stream(address.family(), address.get(), address.length, deadline, error);
    if (socket) return socket;
    if (Clock::now() >= deadline) break;
  }
  return {};
}

// The server's refusal, when it closes the connection before `until`: the text it sent then says
// why. Nothing it sent is taken from the socket.
std::error_code refusal(int socket, Clock::time_point until) {
  std::error_code ignored;
  if (posix::wait_fd(socket, POLLRDHUP, until, ignored) == 0) return {};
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
  return std::make_unique<SocketConnection>(std::move(socket));
}

}  // namespace kelvra::serial
