#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "posix/child_process.hpp"

namespace kelvra::sim::testing {

using Millis = std::chrono::milliseconds;

// The simulator running as a child process with pipes on its standard streams. Whatever happens in
// a test, the destructor stops it: SIGTERM, then SIGKILL if it has not ended within a second.
class SimProcess {
 public:
  // Throws std::system_error when it cannot be started.
  explicit SimProcess(const std::vector<std::string>& args);

  // The next line of its standard output, without the newline; nothing if none came in time.
  std::optional<std::string> read_line(Millis timeout = Millis{5000}) {
    return child_.output_line(timeout);
  }
  void write_input(std::string_view text) { child_.write_input(text); }
  pid_t pid() const { return child_.pid(); }
  void close_input() { child_.close_input(); }
  void signal(int number) { child_.signal(number); }
  // Its exit status once it has ended, or nothing if it is still running after `timeout`.
  std::optional<int> wait_exit(Millis timeout = Millis{5000}) { return child_.wait(timeout); }
  // Everything it wrote on its standard error so far.
  std::string error_text() { return child_.error_text(); }
  // The next line of its standard error that this call has not given yet, without the newline;
  // nothing if none came in time. Lines given here stay in error_text().
  std::optional<std::string> read_error_line(Millis timeout = Millis{5000}) {
    return child_.error_line(timeout);
  }

 private:
  posix::ChildProcess child_;
};

}  // namespace kelvra::sim::testing
