#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "serial/exchange.hpp"

namespace kelvra::serial {

// The folder where the module server (kelvrad) puts its sockets: $KELVRA_RUN_DIR when it is set and
// not empty, else /run/kelvra.
std::string server_run_dir();

// The longest a module server may hold a client's frame before the module's reply comes back: the
// line taken in turn by each of the 64 local clients it serves, its own status poll and its MQTT
// commands, one exchange each (a reply wait and two frames at 9600 baud). A client that waits this
// long beyond its own reply wait, and does not send again, never puts a frame on the line twice.
inline constexpr std::chrono::milliseconds kServerHoldsFrame =
    (64 + 2) * (kReplyWait + std::chrono::milliseconds(2 * 15) + kQuietTime);

// Where the server of a port listens unless told otherwise: the folder above, the last part of the
// port's name ("COM6", "ttyUSB0", "usb-Kelvra_IO20-if00-port0", "plant-pc:3901") and ".sock".
std::string default_server_socket(std::string_view port_name);

// The server's socket for requests that are no frames, beside its frame socket: "COM6.control" for
// "COM6.sock", and ".control" added to a path that does not end in ".sock".
std::string control_socket_for(std::string_view frame_socket);

// The name under which a client reaches a port: "unix:" and the default socket of the port's server
// when a socket exists there and a running server holds its lock (server_holds), else the name
// itself. A unix: name stays as it is.
std::string served_name(const std::string& port_name);

}  // namespace kelvra::serial
