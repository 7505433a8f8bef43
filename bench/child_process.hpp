#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "serial/file_descriptor.hpp"

namespace kelvra::bench {

// A program started by a benchmark. Whatever happens, the destructor ends it: SIGTERM, then
// SIGKILL if it is still there two seconds later.
class ChildProcess {
 public:
  // `environment` as NAME=value entries; the standard output and error are kept for reading when
  // asked, else they go where this program's go.
  ChildProcess(const std::vector<std::string>& args, const std::vector<std::string>& environment,
               bool keep_output, bool keep_errors);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  // Its exit status, once it has ended within `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  // The next whole line of its standard output or error, without the newline.
  std::optional<std::string> output_line(std::chrono::milliseconds timeout);
  std::optional<std::string> error_line(std::chrono::milliseconds timeout);

 private:
  struct Stream {
    serial::FileDescriptor fd;
    std::string pending;
  };
  static std::optional<std::string> next_line(Stream& stream, std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  std::optional<int> status_;
  Stream output_;
  Stream errors_;
};

// This program's environment without the entries named.
std::vector<std::string> environment_without(const std::vector<std::string>& names);

// Runs a program to its end, its output unread; its exit status, or nothing if it could not run
// or took too long.
std::optional<int> run(const std::vector<std::string>& args, std::chrono::milliseconds timeout);

}  // namespace kelvra::bench
