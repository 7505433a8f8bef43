#pragma once

#include <string_view>

#include "serial/port_layer.hpp"

namespace kelvra::serial {

// What the opening puts behind the port's name: the line the module speaks.
inline constexpr std::string_view kModeTextTail = ": baud=9600 parity=n data=8 stop=1";

// Applies a mode text such as "COM6: baud=9600 parity=n data=8 stop=1" to `dcb`.
//
// The settings are what follows the last ':' of the text (the whole text when it has none). The
// last one, because the head is a port name as the operator typed it, which may itself hold colons
// (udev's by-path names do) or even look like settings; the tail is always the program's own.
// Settings are blank-separated key=value pairs, each key at most once, at least one of them:
// baud (a positive decimal number), parity (n, o, e, m, s), data (5 to 8) and stop (1, 1.5, 2).
// Keys and letters may be in either case. Fields that no key names keep their value.
// A malformed text gives false and leaves `dcb` as it was.
bool apply_mode_text(std::string_view mode, Dcb& dcb);

}  // namespace kelvra::serial
