#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "posix/file_descriptor.hpp"
#include "protocol/frame.hpp"

namespace kelvra::server::testing {

using Millis = std::chrono::milliseconds;

// A client of the server that speaks raw frames on its socket, as kelvra-ctl and the panel do.
class FrameClient {
 public:
  // Connects to a local socket path, or to "HOST:PORT" on TCP when `tcp` is set. A client that
  // could not connect holds no socket, and error() says why.
  static FrameClient local(const std::string& path);
  static FrameClient tcp(const std::string& host, std::uint16_t port);

  bool connected() const { return static_cast<bool>(socket_); }
  const std::error_code& error() const { return error_; }
  int fd() const { return socket_.get(); }

  // Writes all the bytes; false when the server has closed the connection.
  bool send(std::span<const std::uint8_t> bytes);
  // The next 14 bytes within `wait`; nothing on a time-out or a closed connection.
  std::optional<Frame> receive(Millis wait = Millis{2000});
  std::optional<Frame> exchange(const Frame& command, Millis wait = Millis{2000}) {
    if (!send(command)) return std::nullopt;
    return receive(wait);
  }
  // True when the server closes the connection within `wait` (bytes still coming are read and
  // thrown away).
  bool closed_by_server(Millis wait = Millis{2000});

 private:
  posix::FileDescriptor socket_;
  std::error_code error_;
};

// A command frame, closed by its check value, with the panel's default pulse time.
Frame command(std::uint8_t code, int output, std::uint8_t pulse = 10);

// A TCP port on the loopback interface that nobody listens on at the moment of asking.
std::uint16_t free_tcp_port();

// Open descriptors of a process, from /proc.
std::size_t open_descriptors(int pid);

}  // namespace kelvra::server::testing
