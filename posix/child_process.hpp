#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "posix/file_descriptor.hpp"

namespace kelvra::posix {

using Millis = std::chrono::milliseconds;

// A program started as a child process, with pipes on the standard streams asked for. Whatever
// happens, the destructor ends it: SIGTERM, then SIGKILL if it has not ended within the grace
// period. Should this process end without its destructors (a crash, SIGKILL, a time-out), the
// kernel sends the child SIGKILL; it does so too when the thread that started it ends, so a child
// is started from a thread that outlives it.
class ChildProcess {
 public:
  struct Options {
    // NAME=value entries; none given means this program's own environment.
    std::optional<std::vector<std::string>> environment{};
    bool pipe_input = false;  // else its standard input reads /dev/null
    bool keep_output = true;  // else it writes where this program's standard output goes
    bool keep_errors = true;  // likewise for the standard error
    Millis grace{1000};
  };

  // `args[0]` is the program, looked up in PATH when it holds no '/'. When it cannot be started,
  // started() is false and start_error() says why.
  ChildProcess(const std::vector<std::string>& args, const Options& options);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  const std::error_code& start_error() const { return start_error_; }

  // The next line of its standard output, without the newline; nothing if none came in time.
  std::optional<std::string> output_line(Millis timeout);
  // The next line of its standard error that has not been given yet, without the newline; nothing
  // if none came in time. Lines given here stay in error_text().
  std::optional<std::string> error_line(Millis timeout);
  // Everything it wrote on its standard error so far.
  std::string error_text();

  // Throws std::system_error when the input cannot take the text.
  void write_input(std::string_view text);
  void close_input() { input_ = FileDescriptor(); }
  void signal(int number);
  // Its exit status (128 + the signal's number when a signal ended it) once it has ended, or
  // nothing if it is still running after `timeout`.
  std::optional<int> wait(Millis timeout);

 private:
  // Takes what is waiting on its standard error; false once the stream has ended.
  bool read_errors();

  pid_t pid_ = -1;
  std::error_code start_error_;
  Millis grace_;
  FileDescriptor pidfd_;
  FileDescriptor input_;
  FileDescriptor output_;
  FileDescriptor errors_;
  std::string pending_output_;
  std::string error_text_;
  std::size_t error_lines_given_ = 0;  // bytes of error_text_ handed out as lines
  std::optional<int> exit_status_;
};

// This program's environment without the entries named.
std::vector<std::string> environment_without(const std::vector<std::string>& names);

}  // namespace kelvra::posix
