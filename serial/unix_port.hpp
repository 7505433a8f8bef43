#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "serial/port_layer.hpp"

namespace kelvra::serial {

// A port that the module server (kelvrad) serves on a local socket is named unix:PATH, PATH being
// the socket's path ("unix:/run/kelvra/COM6.sock"). The prefix is matched as written.
inline constexpr std::string_view kUnixPrefix = "unix:";

inline bool is_unix_name(std::string_view name) {
  return name.starts_with(kUnixPrefix);
}

// The server's socket, opened as a port (a SocketConnection): the server owns the line and its
// settings, so the line operations succeed and change nothing, and reads and writes keep the rules
// of CommTimeouts. The connection waits while the server's queue of new clients is full, at most
// kUnixOpenTimeLimit. A server that has lost the module's link refuses the connection
// (ECONNREFUSED); a missing socket is ENOENT. Null with `error` set when it cannot be opened.
inline constexpr std::chrono::milliseconds kUnixOpenTimeLimit{2000};

std::unique_ptr<Connection> open_unix_port(const std::string& name, std::error_code& error);

}  // namespace kelvra::serial
