/*
 * Connects to a local stream socket and hands it over as a SocketConnection. The path is checked
 * before a socket is made; the socket then connects in blocking mode under a send time-out and
 * turns non-blocking only afterwards.
 */
#include "serial/unix_port.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

#include "posix/error.hpp"
#include "posix/file_descriptor.hpp"
#include "serial/socket_connection.hpp"

namespace kelvra::serial {

std::unique_ptr<Connection> open_unix_port(const std::string& name, std::error_code& error) {
  error.clear();
  // The name must already start with kUnixPrefix: the prefix is cut off unchecked, and substr
  // throws when the name is shorter than it.
  const std::string path = name.substr(kUnixPrefix.size());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.find('\0') != path.npos) {
    error = std::make_error_code(std::errc::no_such_file_or_directory);
    return nullptr;
  }
  // A path of exactly this size is refused too, as the terminating NUL needs the last byte.
  if (path.size() >= sizeof(address.sun_path)) {
    error = std::make_error_code(std::errc::filename_too_long);
    return nullptr;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  // A blocking connection waits for room in the server's queue of new clients, where a
  // non-blocking one would fail at once; the send time-out bounds that wait.
  posix::FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const timeval limit{.tv_sec = kUnixOpenTimeLimit.count() / 1000,
                      .tv_usec = kUnixOpenTimeLimit.count() % 1000 * 1000};
  const timeval none{};
  // The chain stops at the first step that fails, so errno is that step's. The zero time-out lifts
  // the limit, which would otherwise stay on the socket.
  if (!socket || ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit)) != 0 ||
      ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &none, sizeof(none)) != 0 ||
      ::fcntl(socket.get(), F_SETFL, ::fcntl(socket.get(), F_GETFL) | O_NONBLOCK) != 0) {
    error = posix::last_errno();
    return nullptr;
  }
  return std::make_unique<SocketConnection>(std::move(socket));
}

}  // namespace kelvra::serial
