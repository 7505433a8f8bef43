#include "ctl/system_ports.hpp"

#include "serial/termios_port.hpp"

namespace kelvra::ctl {

std::unique_ptr<serial::PortLayer> make_port_layer() {
  return std::make_unique<serial::TermiosPortLayer>();
}

}  // namespace kelvra::ctl
