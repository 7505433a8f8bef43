#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

struct _XDisplay;

namespace kelvra::bench {

// A connection to the X server that DISPLAY names, watching top-level windows being mapped.
class XDisplay {
 public:
  // Fails when there is no X server to talk to.
  static std::optional<XDisplay> open();
  XDisplay(XDisplay&& other) noexcept;
  XDisplay& operator=(XDisplay&&) = delete;
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;
  ~XDisplay();

  // Forgets the windows mapped so far.
  void forget_events();
  // The next top-level window mapped, if one is within `timeout`.
  std::optional<unsigned long> wait_for_map(std::chrono::milliseconds timeout);

 private:
  explicit XDisplay(_XDisplay* display) : display_(display) {}
  _XDisplay* display_;
};

// The process of the X server that DISPLAY names, when it runs on this machine (Xvfb as xvfb-run
// starts it), found by its display argument.
std::optional<pid_t> x_server_pid();

}  // namespace kelvra::bench
