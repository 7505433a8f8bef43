#include "bench/x_display.hpp"

#include <X11/Xlib.h>
#include <poll.h>

#include <utility>

namespace kelvra::bench {

std::optional<XDisplay> XDisplay::open() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  return XDisplay(display);
}

XDisplay::XDisplay(XDisplay&& other) noexcept : display_(std::exchange(other.display_, nullptr)) {}

XDisplay::~XDisplay() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

void XDisplay::forget_events() {
  XSync(display_, True);
}

std::optional<unsigned long> XDisplay::wait_for_map(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MapNotify && !event.xmap.override_redirect) return event.xmap.window;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd connection{.fd = ConnectionNumber(display_), .events = POLLIN, .revents = 0};
    ::poll(&connection, 1, static_cast<int>(left.count()));
  }
}

}  // namespace kelvra::bench
