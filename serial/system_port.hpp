#pragma once

#include <memory>
#include <string>

#include "serial/port_layer.hpp"
#include "serial/termios_port.hpp"

namespace kelvra::serial {

// The port layer the programs use: a name of the form tcp://HOST:PORT (tcp_name.hpp) reaches a
// port served over the network (tcp_port.hpp), and every other name is a terminal device, opened
// as TermiosPortLayer opens it.
class SystemPortLayer final : public PortLayer {
 public:
  std::unique_ptr<Connection> CreateFile(const std::string& name, std::error_code& error) override;
  bool BuildCommDCB(const std::string& mode, Dcb& dcb) override;

 private:
  TermiosPortLayer termios_;
};

}  // namespace kelvra::serial
