#include "serial/system_port.hpp"

#include "serial/tcp_name.hpp"
#include "serial/tcp_port.hpp"

namespace kelvra::serial {

std::unique_ptr<Connection> SystemPortLayer::CreateFile(const std::string& name,
                                                        std::error_code& error) {
  if (!is_tcp_name(name)) return termios_.CreateFile(name, error);
  return open_tcp_port(name, error);
}

bool SystemPortLayer::BuildCommDCB(const std::string& mode, Dcb& dcb) {
  return termios_.BuildCommDCB(mode, dcb);
}

}  // namespace kelvra::serial
