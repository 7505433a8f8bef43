#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <system_error>

#include "protocol/frame.hpp"
#include "serial/exchange.hpp"
#include "serial/port_layer.hpp"
#include "serial/serial_link.hpp"

namespace kelvra::server {

enum class LineOutcome {
  Reply,    // a frame whose check holds, or else the first 14 bytes that came, as they came
  NoReply,  // fewer came within the time-out
  Failed,   // the link failed: a hang-up, a device gone, a server behind tcp:// gone
};

struct LineResult {
  LineOutcome outcome = LineOutcome::Failed;
  Frame reply{};
  std::size_t count = 0;    // bytes of the reply that came
  std::size_t unasked = 0;  // bytes found waiting before the command went out, thrown away
  std::error_code error;    // when Failed
};

// The module's line, held by the server: opened by the panel's opening steps, and used one
// exchange at a time, each a command written once and its reply waited for, as kelvra-ctl does.
class ModuleLine {
 public:
  static constexpr std::chrono::milliseconds kReplyTimeout = serial::kReplyWait;

  explicit ModuleLine(serial::PortLayer& ports) : ports_(ports) {}

  // Closes what is held, then runs the opening steps on `name`. A failed opening holds nothing.
  serial::OpenResult open(const std::string& name);
  // Gives the port back, its settings as they were found; at once, so that a replugged module
  // comes back under the name it had.
  void close() { link_.reset(); }
  bool is_open() const { return link_.has_value(); }

  // Bytes waiting from before are thrown away first, so that a late reply to an earlier command
  // is never taken for this one's.
  LineResult exchange(const Frame& command);

 private:
  serial::PortLayer& ports_;
  std::optional<serial::SerialLink> link_;
};

}  // namespace kelvra::server
