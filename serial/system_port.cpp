/*
 * Chooses how a port is opened from the prefix of its name; a name with neither prefix falls
 * through to the terminal device. The served variant only rewrites the name first, then takes the
 * same path.
 */
#include "serial/system_port.hpp"

#include "serial/mode_text.hpp"
#include "serial/tcp_port.hpp"
#include "serial/termios_port.hpp"

namespace kelvra::serial {

std::unique_ptr<Connection> SystemPortLayer::CreateFile(const std::string& name,
                                                        std::error_code& error) {
  if (is_tcp_name(name)) return open_tcp_port(name, error);
  if (is_unix_name(name)) return open_unix_port(name, error);
  return TermiosPortLayer().CreateFile(name, error);
}

bool SystemPortLayer::BuildCommDCB(const std::string& mode, Dcb& dcb) {
  return apply_mode_text(mode, dcb);
}

std::unique_ptr<PortLayer> make_port_layer() {
  return std::make_unique<SystemPortLayer>();
}

namespace {

class ServedPortLayer final : public PortLayer {
 public:
  std::unique_ptr<Connection> CreateFile(const std::string& name, std::error_code& error) override {
    return ports_.CreateFile(served_name(name), error);
  }
  bool BuildCommDCB(const std::string& mode, Dcb& dcb) override {
    return ports_.BuildCommDCB(mode, dcb);
  }

 private:
  SystemPortLayer ports_;
};

}  // namespace

std::unique_ptr<PortLayer> make_served_port_layer() {
  return std::make_unique<ServedPortLayer>();
}

}  // namespace kelvra::serial
