/*
 * Keeps the choice of concrete port layer here; callers own the result through its interface.
 */
#include "window/port_layer_factory.hpp"

#include "serial/system_port.hpp"

namespace kelvra::window {

std::unique_ptr<serial::PortLayer> make_port_layer() {
  return std::make_unique<serial::SystemPortLayer>();
}

}  // namespace kelvra::window
