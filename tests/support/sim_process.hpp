#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::sim::testing {

using Millis = std::chrono::milliseconds;

// The simulator running as a child process with pipes on its standard streams. Whatever happens in
// a test, the destructor stops it: SIGTERM, then SIGKILL if it has not ended within a second.
class SimProcess {
 public:
  explicit SimProcess(const std::vector<std::string>& args);
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;
  ~SimProcess();

  // The next line of its standard output, without the newline; nothing if none came in time.
  std::optional<std::string> read_line(Millis timeout = Millis{5000});
  void write_input(std::string_view text);
  void close_input();
  void signal(int number);
  // Its exit status once it has ended, or nothing if it is still running after `timeout`.
  std::optional<int> wait_exit(Millis timeout = Millis{5000});
  // Everything it wrote on its standard error so far.
  std::string error_text();
  // The next line of its standard error that this call has not given yet, without the newline;
  // nothing if none came in time. Lines given here stay in error_text().
  std::optional<std::string> read_error_line(Millis timeout = Millis{5000});

 private:
  // Takes what is waiting on its standard error; false once the stream has ended.
  bool read_errors();

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  std::string pending_output_;
  std::string error_text_;
  std::size_t error_lines_given_ = 0;  // bytes of error_text_ handed out as lines
  std::optional<int> exit_status_;
};

}  // namespace kelvra::sim::testing
