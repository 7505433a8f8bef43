#pragma once

#include <memory>
#include <string>

#include "serial/port_layer.hpp"
#include "serial/port_names.hpp"
#include "serial/server_socket.hpp"
#include "serial/tcp_name.hpp"
#include "serial/unix_port.hpp"

namespace kelvra::serial {

// The port layer the programs use, and the only part of this layer they need besides the port
// layer's interface and the opening (serial_link.hpp): with it come the rules of port names
// (port_names.hpp, is_tcp_name, is_unix_name, the module server's sockets in server_socket.hpp). A
// name of the form tcp://HOST:PORT (tcp_name.hpp) reaches a port served over the network
// (tcp_port.hpp), one of the form unix:PATH the socket of a module server (unix_port.hpp), and
// every other name is a terminal device, opened as TermiosPortLayer (termios_port.hpp) opens it.
class SystemPortLayer final : public PortLayer {
 public:
  std::unique_ptr<Connection> CreateFile(const std::string& name, std::error_code& error) override;
  bool BuildCommDCB(const std::string& mode, Dcb& dcb) override;
};

// The port layer of the machine the program runs on.
std::unique_ptr<PortLayer> make_port_layer();

// The same, save that a port that a module server serves is reached through the server
// (served_name), under the name the user gave: the panel's operator types "COM6" as always.
std::unique_ptr<PortLayer> make_served_port_layer();

}  // namespace kelvra::serial
