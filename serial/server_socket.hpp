#pragma once

#include <string>
#include <string_view>

namespace kelvra::serial {

// The folder where the module server (kelvrad) puts its sockets: $KELVRA_RUN_DIR when it is set and
// not empty, else /run/kelvra.
std::string server_run_dir();

// Where the server of a port listens unless told otherwise: the folder above, the last part of the
// port's name ("COM6", "ttyUSB0", "usb-Kelvra_IO20-if00-port0", "plant-pc:3901") and ".sock".
std::string default_server_socket(std::string_view port_name);

// The name under which a client reaches a port: "unix:" and the default socket of the port's server
// when a socket exists there, else the name itself. A unix: name stays as it is.
std::string served_name(const std::string& port_name);

}  // namespace kelvra::serial
