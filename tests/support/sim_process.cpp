/*
 * Starts the simulator named by KELVRA_MODULE_SIM with the test's arguments, and turns a failed
 * start into an exception.
 */
#include "tests/support/sim_process.hpp"

#include <system_error>

namespace kelvra::sim::testing {
namespace {

std::vector<std::string> command_line(const std::vector<std::string>& args) {
  std::vector<std::string> line{KELVRA_MODULE_SIM};
  line.insert(line.end(), args.begin(), args.end());
  return line;
}

}  // namespace

SimProcess::SimProcess(const std::vector<std::string>& args)
    : child_(command_line(args), {.pipe_input = true, .grace = Millis{1000}}) {
  if (!child_.started()) {
    // The macro must be a string literal, because it is joined to the text before it.
    throw std::system_error(child_.start_error(), "posix_spawn " KELVRA_MODULE_SIM);
  }
}

}  // namespace kelvra::sim::testing
