#pragma once

#include <system_error>

namespace kelvra::posix {

// Sets the terminal `fd` to the module's line: raw (no echo, no newline translation, since a
// command code of 10 is a line feed), 9600 baud, 8 data bits, no parity, 1 stop bit, no flow
// control, the receiver on and modem lines ignored; a read returns as soon as one byte is there.
// The reason, ENOTTY among them, when `fd` is no terminal or the settings do not take.
std::error_code set_raw_9600_8n1(int fd);

}  // namespace kelvra::posix
