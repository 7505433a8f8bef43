#pragma once

#include <optional>

#include "protocol/frame.hpp"
#include "serial/port_layer.hpp"

namespace kelvra::bench {

// One request and its whole reply on an open connection: the milliseconds from the write to the
// reply's last byte, or nothing when the reply did not come whole within a second.
std::optional<double> exchange(serial::Connection& connection, const Frame& request);

}  // namespace kelvra::bench
