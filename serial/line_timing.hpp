#pragma once

#include <cstdint>

#include "serial/port_layer.hpp"

namespace kelvra::serial {

// A line hands over its bytes one character time apart at best, and a UART's receive FIFO or a USB
// adapter's packets leave gaps of a few character times inside one reply; a server that carries the
// line over a network passes those gaps on. The read interval is there to end a read once the
// sender has stopped, not to cut a reply that is still coming at the line's own pace (at 9600 baud
// a byte takes 1.04 ms, longer than the 1 ms the panel asks for), so it never goes below four
// character times of the line as set. 0 for a line with no speed set.
std::uint32_t shortest_read_interval_ms(const Dcb& line);

// `timeouts` with its read interval raised to `shortest_ms`; an interval of 0 (none) stays.
CommTimeouts with_read_interval_at_least(CommTimeouts timeouts, std::uint32_t shortest_ms);

}  // namespace kelvra::serial
