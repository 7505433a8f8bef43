#include "tests/server/server_process.hpp"

#include <system_error>

namespace kelvra::server::testing {

namespace {

std::vector<std::string> command_line(const std::vector<std::string>& args) {
  std::vector<std::string> line{KELVRAD_PROGRAM};
  line.insert(line.end(), args.begin(), args.end());
  return line;
}

std::vector<std::string> environment(const std::string& run_dir) {
  std::vector<std::string> entries =
      posix::environment_without({"KELVRA_RUN_DIR", "KELVRA_STATE_DIR", "KELVRA_CONFIG_DIR",
                                  "STATE_DIRECTORY", "NOTIFY_SOCKET"});
  // The kept state and the plant file of the port are the test's, beside its sockets.
  for (const char* name : {"KELVRA_RUN_DIR=", "KELVRA_STATE_DIR=", "KELVRA_CONFIG_DIR="}) {
    entries.push_back(name + run_dir);
  }
  return entries;
}

}  // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& args, const std::string& run_dir)
    : child_(command_line(args), {.environment = environment(run_dir),
                                  .keep_output = false,
                                  .grace = std::chrono::milliseconds(2000)}) {
  if (!child_.started()) throw std::system_error(child_.start_error(), "posix_spawn kelvrad");
}

bool ServerProcess::wait_serving(std::chrono::milliseconds wait) {
  return wait_log("kelvrad: serving ", wait).has_value();
}

std::optional<std::string> ServerProcess::wait_log(const std::string& text,
                                                   std::chrono::milliseconds wait) {
  // One deadline covers the whole search: with 5000 ms to wait, an unrelated line after 3000 ms
  // leaves 2000 ms for the rest.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    const auto line = child_.error_line(left);
    if (!line) return std::nullopt;
    if (line->find(text) != std::string::npos) return line;
  }
}

}  // namespace kelvra::server::testing
