#include "ctl/module_commands.hpp"

#include "protocol/command_frame.hpp"

namespace kelvra::ctl {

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

// Sends commands in turn, keeping the module's last reported output bytes as the standing copy
// that every frame carries, as the panel does.
class CommandRun {
 public:
  CommandRun(Exchanger& exchanger, const std::string& port_name)
      : exchanger_(exchanger), port_name_(port_name) {}

  bool send(Comando code, int output, const PackedBits& outputs, std::int32_t pulse_units) {
    std::uint32_t crc = 0;
    const Frame frame = Monta_Comando(code, output, outputs, pulse_units, crc);
    const bool may_repeat = code != Cmd_Pulsar && code != Cmd_Binario_Pulsar;
    const ExchangeResult result = exchanger_.exchange(frame, may_repeat);
    if (result.end == ExchangeEnd::Reply) {
      take(*result.reply);
      return true;
    }
    if (result.end == ExchangeEnd::LinkLost) {
      outcome_.end = ExchangeEnd::LinkLost;
      outcome_.failure =
          "the link to the module on " + port_name_ + " was lost during " + describe(code, output);
      if (result.error) outcome_.failure += " (" + result.error.message() + ")";
      return false;
    }
    if (!may_repeat) {
      // The module may have obeyed and only its reply was lost: sending the pulse again could
      // pulse twice, so ask what it did instead.
      outcome_.notes.push_back("no good reply to " + describe(code, output) +
                               "; it was not sent again, the state below is from a status request");
      return send(Cmd_Atualizar, 0, standing_, kDefaultPulseUnits);
    }
    outcome_.end = ExchangeEnd::NoAnswer;
    outcome_.failure = "the module on " + port_name_ + " did not answer " + describe(code, output) +
                       (result.damaged > 0 ? " with a good reply" : "") + " (" +
                       attempts_text(result) + ")";
    return false;
  }

  const PackedBits& standing() const { return standing_; }
  CommandOutcome outcome() const { return outcome_; }

 private:
  void take(const Retorno_Modulo& reply) {
    standing_ = reply.Bytes_Saidas;
    outcome_.end = ExchangeEnd::Reply;
    outcome_.state = state_of(reply);
  }

  Exchanger& exchanger_;
  const std::string& port_name_;
  PackedBits standing_{};
  CommandOutcome outcome_;
};

}  // namespace

CommandOutcome run_module_command(const Invocation& call, Exchanger& exchanger,
                                  const std::string& port_name) {
  CommandRun run(exchanger, port_name);
  switch (call.command) {
    case CommandName::Status:
      run.send(Cmd_Atualizar, 0, run.standing(), kDefaultPulseUnits);
      break;
    case CommandName::On:
    case CommandName::Off:
    case CommandName::Pulse:
      for (const int output : call.outputs) {
        PackedBits outputs = run.standing();
        set_packed_bit(outputs, output, call.command != CommandName::Off);
        const bool sent = call.command == CommandName::Pulse
                              ? run.send(Cmd_Pulsar, output, outputs, call.pulse.units)
                              : run.send(call.command == CommandName::On ? Cmd_Liga : Cmd_Desliga,
                                         output, outputs, kDefaultPulseUnits);
        if (!sent) break;
      }
      break;
    case CommandName::All:
      run.send(call.all_on ? Cmd_Liga_Todos : Cmd_Desliga_Todos, 0, run.standing(),
               kDefaultPulseUnits);
      break;
    case CommandName::Set:
      run.send(Cmd_Binario, 0, call.pattern, kDefaultPulseUnits);
      break;
    case CommandName::Watch:
    case CommandName::Ports:
    case CommandName::UdevRule:
      break;
  }
  return run.outcome();
}

}  // namespace kelvra::ctl
