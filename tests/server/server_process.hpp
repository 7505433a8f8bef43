#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "posix/child_process.hpp"

namespace kelvra::server::testing {

// The real kelvrad as a child process, its sockets, its kept state, its history and its plant file
// under `run_dir` (KELVRA_RUN_DIR, KELVRA_STATE_DIR, KELVRA_CONFIG_DIR). The destructor stops it:
// SIGTERM, then SIGKILL if it has not ended within two seconds.
class ServerProcess {
 public:
  ServerProcess(const std::vector<std::string>& args, const std::string& run_dir);

  // Waits for the line that says it serves; false, with what it said in error_text(), when it
  // ended or said nothing of the kind in time.
  bool wait_serving(std::chrono::milliseconds wait = std::chrono::milliseconds(10000));
  // The next line of its log that holds `text`, waiting up to `wait`.
  std::optional<std::string> wait_log(
      const std::string& text, std::chrono::milliseconds wait = std::chrono::milliseconds(5000));

  int pid() const { return child_.pid(); }
  void signal(int number) { child_.signal(number); }
  std::optional<int> wait_exit(std::chrono::milliseconds wait = std::chrono::milliseconds(5000)) {
    return child_.wait(wait);
  }
  std::string error_text() { return child_.error_text(); }

 private:
  posix::ChildProcess child_;
};

}  // namespace kelvra::server::testing
