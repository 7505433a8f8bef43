#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string>

#include "panel/panel_ui.hpp"

namespace kelvra::panel {

// The text of the error box: the message with a full stop added unless it already ends in one.
std::string error_box_text(std::string message);

// The general error report. An error that escapes an event handler ends that handler where it was
// raised and is shown in a modal error box; the program goes on with whatever state the handler had
// reached. A box runs a nested event loop in which timers keep ticking, and a tick that fails keeps
// failing, so a report made while a box is waiting to show or already open is dropped (and counted)
// instead of being stacked on top; once the box is closed, the next report shows again.
class ErrorReport {
 public:
  // Hands the showing of a box to the event loop, to run once the current handler has ended.
  using Defer = std::function<void(std::function<void()> show)>;

  // Without `defer` the box is shown at once, inside the handler that failed. A toolkit does not
  // deliver a timer again while its own handler runs, so a window defers the box: a poll tick that
  // failed must not keep the poll from ticking under its box.
  explicit ErrorReport(PanelUi& ui, Defer defer = nullptr) : ui_(ui), defer_(std::move(defer)) {}

  // False when the report was dropped, for a caller that tells a lasting fault once and must try
  // again later.
  bool report(const std::string& message);

  // Runs one event handler, sending what escapes it to the report.
  template <typename Handler>
  void run(Handler&& handler) noexcept {
    try {
      handler();
    } catch (const std::exception& error) {
      report(error.what());
    } catch (...) {
      report("Unknown error");
    }
  }

  std::size_t dropped() const { return dropped_; }

 private:
  void show(const std::string& text);

  PanelUi& ui_;
  Defer defer_;
  bool box_open_ = false;  // from the report until its box is closed
  std::size_t dropped_ = 0;
};

}  // namespace kelvra::panel
