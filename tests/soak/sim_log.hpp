#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvra::soak {

using Bytes = std::vector<std::uint8_t>;

// The lines of the simulated module's verbose log (-v) that tell what went over the line.

// "rx ...": a command frame it took, and whether it ignored it for an unknown code.
struct Received {
  Bytes command;
  bool ignored = false;
};
// "tx ...": a reply as it went on the line: `first`, then after `gap_ms` the `second` part (empty
// unless split); stray bytes ride at the end of the last part.
struct Sent {
  Bytes first;
  int gap_ms = 0;
  Bytes second;
  bool damaged = false;  // its check value was spoilt on purpose
};
// A command obeyed but not answered (silence, or the port about to hang up).
struct Withheld {};
struct HungUp {
  std::string port;
};
// Bytes from the panel that made no command frame.
struct Dropped {
  std::size_t count = 0;
};
// Anything else: the soak expects none.
struct Other {
  std::string text;
};

using LogLine = std::variant<Received, Sent, Withheld, HungUp, Dropped, Other>;

LogLine parse_log_line(std::string_view line);

}  // namespace kelvra::soak
