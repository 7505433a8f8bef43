#include "bench/x_display.hpp"

#include <X11/Xlib.h>
#include <poll.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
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

std::optional<pid_t> x_server_pid() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] != ':') return std::nullopt;
  std::string name(display);
  name = name.substr(0, name.find('.'));
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string command;
    if (!std::getline(comm, command) || command.rfind('X', 0) != 0) continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    for (std::string arg; std::getline(cmdline, arg, '\0');) {
      if (arg == name) return static_cast<pid_t>(std::stol(pid));
    }
  }
  return std::nullopt;
}

}  // namespace kelvra::bench
