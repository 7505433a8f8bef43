#pragma once

#include "serial/port_layer.hpp"

namespace kelvra::testing {

// The line the module speaks: 9600 baud, 8 data bits, no parity, 1 stop bit.
inline constexpr serial::Dcb k9600_8N1{.BaudRate = 9600, .ByteSize = 8};

// The time-outs the program sets once the line is configured, in milliseconds.
inline constexpr serial::CommTimeouts kCalibrated{.ReadIntervalTimeout = 1,
                                                  .ReadTotalTimeoutMultiplier = 1,
                                                  .ReadTotalTimeoutConstant = 1,
                                                  .WriteTotalTimeoutMultiplier = 300,
                                                  .WriteTotalTimeoutConstant = 1};

}  // namespace kelvra::testing
