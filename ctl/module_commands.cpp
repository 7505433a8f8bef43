#include "ctl/module_commands.hpp"

#include "ctl/command.hpp"

namespace kelvra::ctl {

using serial::ExchangeEnd;
using serial::Exchanger;
using serial::ExchangeResult;

namespace {

std::string describe(Comando code, int output) {
  switch (code) {
    case Cmd_Atualizar:
      return "the status request";
    case Cmd_Liga:
      return "switching output " + std::to_string(output) + " on";
    case Cmd_Desliga:
      return "switching output " + std::to_string(output) + " off";
    case Cmd_Pulsar:
      return "the pulse of output " + std::to_string(output);
    case Cmd_Binario:
    case Cmd_Binario_Pulsar:
      return "setting the outputs";
    case Cmd_Liga_Todos:
      return "switching all outputs on";
    case Cmd_Desliga_Todos:
      return "switching all outputs off";
  }
  return "the command";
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

bool CommandRun::send(Comando code, int output, const PackedBits& outputs, std::int32_t pulse_units,
                      std::string step) {
  if (step.empty()) step = describe(code, output);
  std::uint32_t crc = 0;
  const Frame frame = Monta_Comando(code, output, outputs, pulse_units, crc);
  const bool may_repeat = code != Cmd_Pulsar && code != Cmd_Binario_Pulsar;
  const ExchangeResult result = exchanger_.exchange(frame, may_repeat);
  if (result.end == ExchangeEnd::Reply) {
    take(*result.reply);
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
  if (!may_repeat) {
    // The module may have obeyed and only its reply was lost: sending the pulse again could
    // pulse twice, so ask what it did instead.
    note("no good reply to " + step +
         "; it was not sent again, which could pulse twice: a status request asks what the "
         "module did");
    return send(Cmd_Atualizar, 0, standing_, kDefaultPulseUnits);
  }
  outcome_.end = ExchangeEnd::NoAnswer;
  outcome_.failed_step = step;
  outcome_.failure = "the module on " + port_name_ + " did not answer " + step +
                     (result.damaged > 0 ? " with a good reply" : "") + " (" +
                     attempts_text(result) + ")";
  return false;
}

void CommandRun::send_each(const Invocation& call, Comando code, std::int32_t pulse_units) {
  for (const int output : call.outputs) {
    PackedBits outputs = standing_;
    set_packed_bit(outputs, output, true);
    if (!send(code, output, outputs, pulse_units)) return;
  }
}

void CommandRun::switch_outputs(const Invocation& call, bool on) {
  if (call.outputs.size() == 1) {
    const int output = call.outputs.front();
    PackedBits outputs = standing_;
    set_packed_bit(outputs, output, on);
    send(on ? Cmd_Liga : Cmd_Desliga, output, outputs, kDefaultPulseUnits);
    return;
  }
  if (!send(Cmd_Atualizar, 0, standing_, kDefaultPulseUnits)) return;
  PackedBits outputs = standing_;
  Flags20 named;
  for (const int output : call.outputs) {
    set_packed_bit(outputs, output, on);
    named[output] = 1;
  }
  send(Cmd_Binario, 0, outputs, kDefaultPulseUnits,
       "switching outputs " + point_list(named) + (on ? " on" : " off"));
}

void CommandRun::take(const Retorno_Modulo& reply) {
  standing_ = reply.Bytes_Saidas;
  outcome_.end = ExchangeEnd::Reply;
  outcome_.reported = true;
  outcome_.state = state_of(reply);
}

CommandOutcome run_module_command(const Invocation& call, Exchanger& exchanger,
                                  const std::string& port_name) {
  CommandRun run(exchanger, port_name);
  if (const auto steps = command_of(call.command).steps) steps(call, run);
  return run.outcome();
}

}  // namespace kelvra::ctl
