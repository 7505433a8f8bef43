#pragma once

#include <string>
#include <vector>

#include "ctl/arguments.hpp"
#include "ctl/exchange.hpp"
#include "ctl/state_output.hpp"

namespace kelvra::ctl {

// How a command to the module ended.
struct CommandOutcome {
  ExchangeEnd end = ExchangeEnd::NoAnswer;
  ModuleState state;               // what the module last reported, when end is Reply
  std::vector<std::string> notes;  // things the user should know even on success
  std::string failure;             // what went wrong, when end is not Reply
};

// Runs status, on, off, all, pulse or set: one frame per output named, each answered before the
// next is sent. Stops at the first command that gets no good reply. `port_name` is for messages.
CommandOutcome run_module_command(const Invocation& call, Exchanger& exchanger,
                                  const std::string& port_name);

}  // namespace kelvra::ctl
