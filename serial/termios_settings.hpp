#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>

#include "serial/port_layer.hpp"

namespace kelvra::serial {

// The termios speed constant for a rate in baud; none for a rate that has no constant.
std::optional<speed_t> speed_constant(std::uint32_t baud);

// The line settings that `settings` hold; a speed with no rate in baud gives BaudRate 0.
Dcb dcb_from_termios(const termios& settings);

// Makes `settings` a raw line with the speed, size, parity and stop bits of `dcb`, no flow control
// of any kind, and reads that return as soon as one byte is there (with O_NONBLOCK, a live line
// with nothing waiting then gives EAGAIN and a hung-up one 0). False, with `settings` unchanged,
// when the line cannot be set as `dcb` says.
bool configure_termios(const Dcb& dcb, termios& settings);

}  // namespace kelvra::serial
