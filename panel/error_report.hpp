#pragma once

#include <cstddef>
#include <exception>
#include <string>

#include "panel/panel_ui.hpp"

namespace kelvra::panel {

// The text of the error box: the message with a full stop added unless it already ends in one.
std::string error_box_text(std::string message);

// The general error report. An error that escapes an event handler ends that handler where it was
// raised and is shown in a modal error box; the program goes on with whatever state the handler had
// reached. A box runs a nested event loop in which timers keep ticking, and a tick that fails keeps
// failing, so a report made while a box is already open is dropped (and counted) instead of being
// stacked on top; once the box is closed, the next report shows again.
class ErrorReport {
 public:
  explicit ErrorReport(PanelUi& ui) : ui_(ui) {}

  void report(const std::string& message);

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
  PanelUi& ui_;
  bool box_open_ = false;
  std::size_t dropped_ = 0;
};

}  // namespace kelvra::panel
