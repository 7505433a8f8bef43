/*
 * Gives callers that know only serial::PortLayer a newly made serial::SystemPortLayer.
 */
#include "ctl/system_ports.hpp"

#include "serial/system_port.hpp"

namespace kelvra::ctl {

std::unique_ptr<serial::PortLayer> make_port_layer() {
  return std::make_unique<serial::SystemPortLayer>();
}

}  // namespace kelvra::ctl
