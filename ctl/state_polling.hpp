#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "ctl/command.hpp"
#include "ctl/state_output.hpp"
#include "serial/exchange.hpp"

namespace kelvra::ctl {

// Asks the module for its state every interval of the call, as watch and wait do, and hands each
// good reply's state to the caller.
class StatePolling {
 public:
  using Clock = std::chrono::steady_clock;
  // What the caller makes of a state: nothing to go on, or the exit status to end with.
  using Seen = std::function<std::optional<ExitStatus>(const ModuleState& state)>;

  // What SIGINT, SIGTERM or SIGHUP make of the run: its normal end (watch), or an end by that
  // signal (wait, whose event has not come).
  enum class OnSignal { Done, EndBySignal };

  StatePolling(const Invocation& call, serial::Exchanger& exchanger, CommandContext& context,
               const std::string& port_name, OnSignal on_signal)
      : call_(call),
        exchanger_(exchanger),
        context_(context),
        port_name_(port_name),
        on_signal_(on_signal) {}

  // Runs until `seen` gives a status, a stop, a lost link (kLinkLost) or the limit (kTimedOut). A
  // silent module is reported once on stderr and asked again; its return is reported too.
  ExitStatus run(const Seen& seen);
  // From now on the run ends with kTimedOut at `limit`, unless `seen` ends it before.
  void limit_at(Clock::time_point limit) { limit_ = limit; }

 private:
  ExitStatus stopped();

  const Invocation& call_;
  serial::Exchanger& exchanger_;
  CommandContext& context_;
  const std::string& port_name_;
  OnSignal on_signal_;
  Clock::time_point limit_ = Clock::time_point::max();
};

}  // namespace kelvra::ctl
