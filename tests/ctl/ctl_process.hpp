#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kelvra::ctl::testing {

using Millis = std::chrono::milliseconds;

// What stands at the other end of the program's standard output.
enum class OutputEnd {
  Pipe,        // this process, which collects it
  Full,        // /dev/full: every write fails with ENOSPC
  Closed,      // nothing: the descriptor is closed
  ReaderGone,  // a pipe whose reading end is already closed
};

struct Wiring {
  OutputEnd output = OutputEnd::Pipe;
  bool sigpipe_ignored = false;  // as a service manager starts programs
  bool as_nobody = false;        // as the user nobody, in no group (the caller must be root)
};

// The real kelvra-ctl as a child process with its standard output and error kept apart. Its
// environment is this one's without KELVRA_PORT and KELVRA_CTL_SYSTEM_ROOT, plus `environment`
// (NAME=value entries). Its standard input is `input_file`, or /dev/null. The destructor ends it
// (SIGKILL) if it still runs.
class CtlProcess {
 public:
  explicit CtlProcess(const std::vector<std::string>& args,
                      const std::vector<std::string>& environment = {}, Wiring wiring = {},
                      const std::string& input_file = "/dev/null");
  CtlProcess(const CtlProcess&) = delete;
  CtlProcess& operator=(const CtlProcess&) = delete;
  ~CtlProcess();

  // The next whole line of its standard output, without the newline.
  std::optional<std::string> output_line(Millis timeout = Millis{5000});
  void signal(int number);
  // Stops reading its standard output, as a reader that has had enough (head -1) does.
  void close_output();
  // Its exit status, or nothing if it still runs after `timeout`; then everything it wrote.
  std::optional<int> wait_exit(Millis timeout = Millis{10000});
  const std::string& output() const { return output_; }
  const std::string& errors() const { return errors_; }

 private:
  // Takes what waits on either stream, waiting up to `timeout` for something.
  void collect(Millis timeout);

  pid_t pid_ = -1;
  int output_fd_ = -1;
  int errors_fd_ = -1;
  std::string output_;
  std::size_t output_given_ = 0;
  std::string errors_;
  std::optional<int> exit_status_;
};

struct CtlResult {
  int status = -1;
  std::string output;
  std::string errors;
};

// Runs kelvra-ctl to its end (at most 20 s).
CtlResult run_ctl(const std::vector<std::string>& args,
                  const std::vector<std::string>& environment = {}, Wiring wiring = {},
                  const std::string& input_file = "/dev/null");

}  // namespace kelvra::ctl::testing
