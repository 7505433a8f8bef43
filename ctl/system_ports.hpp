#pragma once

#include <memory>

#include "serial/port_layer.hpp"

namespace kelvra::ctl {

// The port layer of the machine the program runs on.
std::unique_ptr<serial::PortLayer> make_port_layer();

}  // namespace kelvra::ctl
