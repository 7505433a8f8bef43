#pragma once

#include <ostream>
#include <string_view>
#include <system_error>

namespace kelvra::ctl {

// Every message of the program leaves through here: on `err`, after the program's name, ended by a
// newline and flushed at once so that it stands before whatever follows on a shared terminal.
void say(std::ostream& err, std::string_view message);

// Where the results go. Each is flushed at once, so that a reader at the other end of a pipe sees
// it; a write that fails is kept, with the system's reason, for the program's exit.
class Results {
 public:
  explicit Results(std::ostream& out) : out_(out) {}

  // False once a write has failed; no later one is tried.
  bool print(std::string_view text);
  // A write known to be in vain, such as one to a reader that has gone.
  void fail(std::error_code error) {
    if (!failed()) error_ = error;
  }
  bool failed() const { return static_cast<bool>(error_); }
  std::error_code error() const { return error_; }

 private:
  std::ostream& out_;
  std::error_code error_;
};

}  // namespace kelvra::ctl
