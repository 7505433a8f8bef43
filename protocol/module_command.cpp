#include "protocol/module_command.hpp"

namespace kelvra {

namespace {

bool is_output(int n) {
  return n >= 1 && n <= kPoints;
}

Frame closed(Comando code, int output, const PackedBits& outputs, int pulse_units) {
  std::uint32_t crc = 0;
  return Monta_Comando(code, output, outputs, pulse_units, crc);
}

PackedBits with_bit(PackedBits bytes, int n, bool on) {
  set_packed_bit(bytes, n, on);
  return bytes;
}

}  // namespace

bool within_module(const ModuleCommand& command) {
  if (const auto* one = std::get_if<SwitchOutput>(&command)) return is_output(one->output);
  if (const auto* pulse = std::get_if<PulseOutput>(&command)) {
    return is_output(pulse->output) && pulse->units >= kShortestPulseMs / kPulseUnitMs &&
           pulse->units <= kLongestPulseMs / kPulseUnitMs;
  }
  return true;
}

bool may_repeat(const ModuleCommand& command) {
  return !std::holds_alternative<PulseOutput>(command);
}

Frame command_frame(const ModuleCommand& command, const PackedBits& standing) {
  if (const auto* one = std::get_if<SwitchOutput>(&command)) {
    return closed(one->on ? Cmd_Liga : Cmd_Desliga, one->output,
                  with_bit(standing, one->output, one->on), kDefaultPulseUnits);
  }
  if (const auto* pulse = std::get_if<PulseOutput>(&command)) {
    return closed(Cmd_Pulsar, pulse->output, with_bit(standing, pulse->output, true), pulse->units);
  }
  if (const auto* set = std::get_if<SetOutputs>(&command)) {
    PackedBits outputs = set->pattern;
    if (set->only) {
      for (std::size_t i = 0; i < outputs.size(); ++i) {
        outputs[i] = static_cast<std::uint8_t>((standing[i] & ~(*set->only)[i]) |
                                               (set->pattern[i] & (*set->only)[i]));
      }
    }
    return closed(Cmd_Binario, 0, outputs, kDefaultPulseUnits);
  }
  if (const auto* all = std::get_if<SwitchAll>(&command)) {
    return closed(all->on ? Cmd_Liga_Todos : Cmd_Desliga_Todos, 0, standing, kDefaultPulseUnits);
  }
  return closed(Cmd_Atualizar, 0, standing, kDefaultPulseUnits);
}

std::optional<CommandContent> read_command_frame(const Frame& frame) {
  if (!check_holds(frame)) return std::nullopt;
  switch (frame[0]) {
    case Cmd_Atualizar:
    case Cmd_Liga:
    case Cmd_Desliga:
    case Cmd_Pulsar:
    case Cmd_Binario:
    case Cmd_Binario_Pulsar:
    case Cmd_Liga_Todos:
    case Cmd_Desliga_Todos:
      return CommandContent{static_cast<Comando>(frame[0]), frame[1],
                            PackedBits{frame[2], frame[3], frame[4]}, frame[5]};
    default:
      return std::nullopt;
  }
}

PackedBits outputs_after(const Frame& frame, const PackedBits& standing) {
  const std::optional<CommandContent> command = read_command_frame(frame);
  if (!command) return standing;
  PackedBits after = standing;
  const bool numbered = command->output >= 1 && command->output <= kPoints;
  switch (command->code) {
    case Cmd_Atualizar:
      break;
    case Cmd_Liga:
    case Cmd_Pulsar:
      if (numbered) set_packed_bit(after, command->output, true);
      break;
    case Cmd_Desliga:
      if (numbered) set_packed_bit(after, command->output, false);
      break;
    case Cmd_Binario:
    case Cmd_Binario_Pulsar:
      after = command->outputs;
      break;
    case Cmd_Liga_Todos:
      after = kAllPoints;
      break;
    case Cmd_Desliga_Todos:
      after = PackedBits{};
      break;
  }
  return after;
}

}  // namespace kelvra
