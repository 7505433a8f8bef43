#include "panel/error_report.hpp"

namespace kelvra::panel {

std::string error_box_text(std::string message) {
  if (message.empty() || message.back() != '.') message += '.';
  return message;
}

bool ErrorReport::report(const std::string& message) {
  if (box_open_) {
    ++dropped_;
    return false;
  }
  box_open_ = true;
  std::string text = error_box_text(message);
  if (defer_) {
    defer_([this, text = std::move(text)] { show(text); });
  } else {
    show(text);
  }
  return true;
}

void ErrorReport::show(const std::string& text) {
  // Clearing the flag in a destructor keeps later reports from being dropped for good if
  // show_error throws.
  struct Closed {
    explicit Closed(bool& flag) : flag_(flag) {}
    ~Closed() { flag_ = false; }
    Closed(const Closed&) = delete;
    Closed& operator=(const Closed&) = delete;
    bool& flag_;
  } closed(box_open_);
  ui_.show_error(text);
}

}  // namespace kelvra::panel
