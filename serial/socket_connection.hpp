#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <system_error>

#include "posix/file_descriptor.hpp"
#include "serial/fd_connection.hpp"
#include "serial/port_layer.hpp"

namespace kelvra::serial {

// A serial port that a server serves on a connected stream socket, in raw mode: the bytes of the
// line and nothing else.
//
// The server sets the line (speed, framing, modem lines) from its own configuration, so the
// line-setting operations succeed and change nothing on the line; the line's settings are kept
// only so that reads wait between bytes as long as that line needs. A connection the far side
// closed or reset fails the read, as a hung-up serial port does, with the reason the socket keeps
// (ECONNRESET, ...) or TcpError::ClosedByFarSide for an orderly end. Writes never raise SIGPIPE.
class SocketConnection final : public FdConnection {
 public:
  // `socket` is connected and non-blocking.
  explicit SocketConnection(posix::FileDescriptor socket);

  bool GetCommState(Dcb& dcb) override;
  bool SetCommState(const Dcb& dcb) override;
  bool SetupComm(std::uint32_t, std::uint32_t) override { return true; }
  bool EscapeCommFunction(Escape) override { return true; }

 private:
  std::error_code refined(std::error_code error) const override;

  Dcb line_;
};

// A non-blocking stream socket of `family` connected to `address` by `deadline`; none, with `error`
// set, when the connection is refused or not made in time (ETIMEDOUT).
posix::FileDescriptor connect_stream(int family, const sockaddr* address, socklen_t length,
                                     std::chrono::steady_clock::time_point deadline,
                                     std::error_code& error);

}  // namespace kelvra::serial
