#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "ctl/exit_status.hpp"
#include "ctl/port_discovery.hpp"
#include "serial/port_layer.hpp"

namespace kelvra::ctl {

// What the program takes from its surroundings besides the command line.
struct ProgramEnvironment {
  std::optional<std::string> port_variable;  // KELVRA_PORT
  SystemRoot system;
};

// How `watch` waits between requests and learns that it should end.
class StopSignal {
 public:
  virtual ~StopSignal() = default;
  // From here on Ctrl+C and SIGTERM ask for a stop instead of ending the program at once.
  virtual void arm() {}
  // Waits until `deadline`, or less when a stop comes; false once a stop has been asked for.
  virtual bool wait_until(std::chrono::steady_clock::time_point deadline) = 0;
};

// The whole program after its name: results to `out`, messages to `err`; gives the exit status.
ExitStatus run_program(std::span<const std::string> args, const ProgramEnvironment& environment,
                       serial::PortLayer& ports, StopSignal& stop, std::ostream& out,
                       std::ostream& err);

}  // namespace kelvra::ctl
