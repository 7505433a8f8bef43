#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>

#include "ctl/exit_status.hpp"
#include "ctl/state_output.hpp"

namespace kelvra::ctl {

// Every message of the program leaves through here: on `err`, after the program's name, ended by a
// newline and flushed at once so that it stands before whatever follows on a shared terminal.
// Control characters in it are escaped, as any text from the system may hold them.
void say(std::ostream& err, std::string_view message);

// What went wrong, as a script tells it apart: the "kind" of an error in JSON.
enum class FailureKind {
  Busy,
  NoDevice,
  Permission,
  NotAPort,
  Usage,
  NoAnswer,
  LinkLost,
  Write,
  TimedOut,
  Refused,
};

std::string_view kind_name(FailureKind kind);
// The kind of a failure that ends with `status`, where nothing finer is known.
FailureKind kind_of(ExitStatus status);

// What the module last reported before a command failed part way, and the step that failed.
struct LastReport {
  const ModuleState& state;
  std::string_view failed_step;
};

// The program's messages on standard error: each a line of text, or with --json one JSON object,
// {"port", "time", "note": text} or {"port", "time", "error": {"kind", "message"}} with the last
// reported state beside it where there is one.
class Messages {
 public:
  explicit Messages(std::ostream& err) : err_(err) {}

  void use_json(bool pretty) {
    json_ = true;
    pretty_ = pretty;
  }
  // The port that the messages from here on concern.
  void about_port(std::string port) { port_ = std::move(port); }

  // Something the user should know, the command going on.
  void note(std::string_view text);
  // Why the command failed; in text only `text`.
  void failure(FailureKind kind, std::string_view text, const LastReport* last = nullptr);

 private:
  void print_json(const JsonObject& fields);

  std::ostream& err_;
  bool json_ = false;
  bool pretty_ = false;
  std::optional<std::string> port_;
};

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
