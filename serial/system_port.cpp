#include "serial/system_port.hpp"

#include "serial/mode_text.hpp"
#include "serial/tcp_port.hpp"
#include "serial/termios_port.hpp"

namespace kelvra::serial {

std::unique_ptr<Connection> SystemPortLayer::CreateFile(const std::string& name,
                                                        std::error_code& error) {
  if (is_tcp_name(name)) return open_tcp_port(name, error);
  return TermiosPortLayer().CreateFile(name, error);
}

bool SystemPortLayer::BuildCommDCB(const std::string& mode, Dcb& dcb) {
  return apply_mode_text(mode, dcb);
}

std::unique_ptr<PortLayer> make_port_layer() {
  return std::make_unique<SystemPortLayer>();
}

}  // namespace kelvra::serial
