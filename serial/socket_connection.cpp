#include "serial/socket_connection.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <utility>

#include "posix/error.hpp"
#include "posix/wait_fd.hpp"
#include "serial/tcp_error.hpp"

namespace kelvra::serial {

namespace {

// MSG_NOSIGNAL: a connection the far side has reset fails the write with EPIPE instead of raising
// SIGPIPE, which would end the program.
ssize_t send_without_signal(int socket, const void* bytes, std::size_t count) {
  return ::send(socket, bytes, count, MSG_NOSIGNAL);
}

}  // namespace

SocketConnection::SocketConnection(posix::FileDescriptor socket)
    : FdConnection(std::move(socket), send_without_signal) {}

bool SocketConnection::GetCommState(Dcb& dcb) {
  dcb = line_;
  return true;
}

bool SocketConnection::SetCommState(const Dcb& dcb) {
  line_ = dcb;
  use_line(dcb);
  return true;
}

// The reader sees a reset or a lost connection only as a broken line; the socket keeps the reason,
// and a connection the far side ended in order has none.
std::error_code SocketConnection::refined(std::error_code error) const {
  if (error != std::errc::io_error) return error;
  int pending = 0;
  socklen_t length = sizeof pending;
  ::getsockopt(fd(), SOL_SOCKET, SO_ERROR, &pending, &length);
  return pending != 0 ? std::error_code(pending, std::generic_category())
                      : make_error_code(TcpError::ClosedByFarSide);
}

posix::FileDescriptor connect_stream(int family, const sockaddr* address, socklen_t length,
                                     std::chrono::steady_clock::time_point deadline,
                                     std::error_code& error) {
  posix::FileDescriptor socket(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket) {
    error = posix::last_errno();
    return {};
  }
  if (::connect(socket.get(), address, length) == 0) return socket;
  if (errno != EINPROGRESS) {
    error = posix::last_errno();
    return {};
  }
  if (posix::wait_fd(socket.get(), POLLOUT, deadline, error) == 0) {
    if (!error) error = std::make_error_code(std::errc::timed_out);
    return {};
  }
  int failure = 0;
  socklen_t failure_length = sizeof failure;
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &failure, &failure_length) != 0) {
    error = posix::last_errno();
    return {};
  }
  if (failure != 0) {
    error = {failure, std::generic_category()};
    return {};
  }
  return socket;
}

}  // namespace kelvra::serial
