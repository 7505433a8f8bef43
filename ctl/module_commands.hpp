#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ctl/arguments.hpp"
#include "ctl/state_output.hpp"
#include "protocol/module_command.hpp"
#include "serial/exchange.hpp"

namespace kelvra::ctl {

// How a command to the module ended.
struct CommandOutcome {
  serial::ExchangeEnd end = serial::ExchangeEnd::NoAnswer;
  bool reported = false;           // a good reply came, at the end or before a failure
  ModuleState state;               // what the module last reported, when reported
  std::vector<std::string> notes;  // things the user should know even on success
  std::string failed_step;         // the command that got no good reply, when end is not Reply
  std::string failure;             // what went wrong, when end is not Reply
  bool unconfirmed = false;        // a reply showed outputs other than its command would leave
};

// Sends commands in turn, keeping the module's last reported output bytes as the standing copy
// that every frame carries, as the panel does.
class CommandRun {
 public:
  CommandRun(serial::Exchanger& exchanger, const std::string& port_name)
      : exchanger_(exchanger), port_name_(port_name) {}

  // One command, its frame carrying the standing copy, answered before it returns; false when it
  // got no good reply, and then the outcome says why. A pulse whose reply is lost is followed by a
  // status request instead. `step` names the command in messages; by default it is named after
  // the command and its output.
  bool send(const ModuleCommand& command, std::string step = {});
  // One pulse frame for each output of the call; stops at the first without a good reply. A frame
  // that pulses several outputs would switch all the others off.
  void pulse_each(const Invocation& call, int pulse_units);
  // Switches the outputs of the call on or off. One output is one frame of its own; several are a
  // status request and then one frame setting all 20 outputs to what the module reported with
  // those bits changed, so that they switch together and nothing else changes.
  void switch_outputs(const Invocation& call, bool on);
  void note(std::string text) { outcome_.notes.push_back(std::move(text)); }

  CommandOutcome outcome() const { return outcome_; }

 private:
  void take(const Retorno_Modulo& reply);

  serial::Exchanger& exchanger_;
  const std::string& port_name_;
  PackedBits standing_{};
  CommandOutcome outcome_;
};

// Runs status, on, off, all, pulse or set: one frame per output named, each answered before the
// next is sent. Stops at the first command that gets no good reply. `port_name` is for messages.
CommandOutcome run_module_command(const Invocation& call, serial::Exchanger& exchanger,
                                  const std::string& port_name);

}  // namespace kelvra::ctl
