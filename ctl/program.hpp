#pragma once

#include <chrono>
#include <istream>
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
  std::istream* input = nullptr;  // standard input, which `set -` reads; none: empty
};

// The signals that end the program and, for `watch`, the reader of its results going away.
class StopSignal {
 public:
  virtual ~StopSignal() = default;
  // From here on SIGINT, SIGTERM, SIGHUP and (unless ignored) SIGPIPE ask for a stop instead of
  // ending the program at once, so that the port is given back as it was found.
  virtual void arm() {}
  // Waits until `deadline`, or less when a stop comes; false once a stop has been asked for.
  virtual bool wait_until(std::chrono::steady_clock::time_point deadline) = 0;
  virtual bool requested() const = 0;
  // The signal that asked for the stop; 0 for none.
  virtual int caught() const = 0;
  // The standard output's reader has gone (seen while waiting, with SIGPIPE ignored).
  virtual bool output_gone() const { return false; }
};

// The whole program after its name: results to `out`, messages to `err`; gives the exit status.
ExitStatus run_program(std::span<const std::string> args, const ProgramEnvironment& environment,
                       serial::PortLayer& ports, StopSignal& stop, std::ostream& out,
                       std::ostream& err);

}  // namespace kelvra::ctl
