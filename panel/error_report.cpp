#include "panel/error_report.hpp"

namespace kelvra::panel {

std::string error_box_text(std::string message) {
  if (message.empty() || message.back() != '.') message += '.';
  return message;
}

void ErrorReport::report(const std::string& message) {
  if (box_open_) {
    ++dropped_;
    return;
  }
  struct BoxOpen {
    explicit BoxOpen(bool& flag) : flag_(flag) { flag_ = true; }
    ~BoxOpen() { flag_ = false; }
    BoxOpen(const BoxOpen&) = delete;
    BoxOpen& operator=(const BoxOpen&) = delete;
    bool& flag_;
  } open(box_open_);
  ui_.show_error(error_box_text(message));
}

}  // namespace kelvra::panel
