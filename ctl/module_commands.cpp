#include "ctl/module_commands.hpp"

#include "ctl/command.hpp"

namespace kelvra::ctl {

using serial::ExchangeEnd;
using serial::Exchanger;
using serial::ExchangeResult;

namespace {

std::string describe(const ModuleCommand& command) {
  if (const auto* one = std::get_if<SwitchOutput>(&command)) {
    return "switching output " + std::to_string(one->output) + (one->on ? " on" : " off");
  }
  if (const auto* pulse = std::get_if<PulseOutput>(&command)) {
    return "the pulse of output " + std::to_string(pulse->output);
  }
  if (std::holds_alternative<SetOutputs>(command)) return "setting the outputs";
  if (const auto* all = std::get_if<SwitchAll>(&command)) {
    return all->on ? "switching all outputs on" : "switching all outputs off";
  }
  return "the status request";
}

std::string attempts_text(const ExchangeResult& result) {
  std::string text =
      std::to_string(result.attempts) + (result.attempts == 1 ? " attempt" : " attempts");
  if (result.damaged > 0) {
    text += ", " + std::to_string(result.damaged) +
            (result.damaged == 1 ? " damaged reply" : " damaged replies");
  }
  return text;
}

}  // namespace

bool CommandRun::send(const ModuleCommand& command, std::string step) {
  if (step.empty()) step = describe(command);
  const bool repeatable = may_repeat(command);
  const Frame frame = command_frame(command, standing_);
  const ExchangeResult result = exchanger_.exchange(frame, repeatable);
  if (result.end == ExchangeEnd::Reply) {
    const PackedBits wanted = outputs_after(frame, standing_);
    take(*result.reply);
    for (int n = 1; n <= kPoints; ++n) {
      if (packed_bit(wanted, n) != packed_bit(standing_, n)) outcome_.unconfirmed = true;
    }
    return true;
  }
  if (result.end == ExchangeEnd::Stopped) {
    outcome_.end = ExchangeEnd::Stopped;
    return false;
  }
  if (result.end == ExchangeEnd::NotTaken) {
    outcome_.end = ExchangeEnd::NotTaken;
    outcome_.failed_step = step;
    outcome_.failure = "the port " + port_name_ + " did not take the command (" + step + ")";
    return false;
  }
  if (result.end == ExchangeEnd::LinkLost) {
    outcome_.end = ExchangeEnd::LinkLost;
    outcome_.failed_step = step;
    outcome_.failure = "the link to the module on " + port_name_ + " was lost during " + step;
    if (result.error) outcome_.failure += " (" + result.error.message() + ")";
    return false;
  }
  if (!repeatable) {
    // The module may have obeyed and only its reply was lost: sending the pulse again could
    // pulse twice, so ask what it did instead.
    note("no good reply to " + step +
         "; it was not sent again, which could pulse twice: a status request asks what the "
         "module did");
    return send(StatusRequest{});
  }
  outcome_.end = ExchangeEnd::NoAnswer;
  outcome_.failed_step = step;
  outcome_.failure = "the module on " + port_name_ + " did not answer " + step +
                     (result.damaged > 0 ? " with a good reply" : "") + " (" +
                     attempts_text(result) + ")";
  return false;
}

void CommandRun::pulse_each(const Invocation& call, int pulse_units) {
  for (const int output : call.outputs) {
    if (!send(PulseOutput{output, pulse_units})) return;
  }
}

void CommandRun::switch_outputs(const Invocation& call, bool on) {
  if (call.outputs.size() == 1) {
    send(SwitchOutput{call.outputs.front(), on});
    return;
  }
  if (!send(StatusRequest{})) return;
  PackedBits outputs = standing_;
  Flags20 named;
  for (const int output : call.outputs) {
    set_packed_bit(outputs, output, on);
    named[output] = 1;
  }
  send(SetOutputs{outputs}, "switching outputs " + point_list(named) + (on ? " on" : " off"));
}

// `reported` and the state outlast a later failure, which overwrites `end` and adds the step and
// reason, so a caller can still show what the module last said.
void CommandRun::take(const Retorno_Modulo& reply) {
  standing_ = reply.Bytes_Saidas;
  outcome_.end = ExchangeEnd::Reply;
  outcome_.reported = true;
  outcome_.state = state_of(reply);
}

CommandOutcome run_module_command(const Invocation& call, Exchanger& exchanger,
                                  const std::string& port_name) {
  CommandRun run(exchanger, port_name);
  // For a command without steps nothing is sent, and the outcome keeps its initial NoAnswer with
  // nothing reported.
  if (const auto steps = command_of(call.command).steps) steps(call, run);
  return run.outcome();
}

}  // namespace kelvra::ctl
