#include "sim/module.hpp"

#include "protocol/module_command.hpp"
#include "protocol/status_frame.hpp"

namespace kelvra::sim {
namespace {

bool is_output_number(int n) {
  return n >= 1 && n <= kPoints;
}

}  // namespace

std::optional<Frame> Module::obey(const Frame& frame, TimePoint now) {
  const std::optional<CommandContent> command = read_command_frame(frame);
  if (!command) return std::nullopt;
  advance(now);

  const int n = command->output;
  const PackedBits& wanted = command->outputs;
  const TimePoint pulse_end = now + command->pulse_units * kPulseUnit;
  const bool timed = command->pulse_units != 0;

  switch (command->code) {
    case Cmd_Atualizar:
      break;
    case Cmd_Liga:
    case Cmd_Desliga:
      if (is_output_number(n)) switch_output(n, command->code == Cmd_Liga);
      break;
    case Cmd_Pulsar:
      if (is_output_number(n) && timed) pulse_output(n, pulse_end);
      break;
    case Cmd_Binario:
      set_all_outputs(wanted);
      break;
    case Cmd_Binario_Pulsar:
      if (!timed) break;
      set_all_outputs(wanted);
      for (int i = 1; i <= kPoints; ++i) {
        if (packed_bit(wanted, i)) pulse_output(i, pulse_end);
      }
      break;
    case Cmd_Liga_Todos:
    case Cmd_Desliga_Todos:
      for (int i = 1; i <= kPoints; ++i) switch_output(i, command->code == Cmd_Liga_Todos);
      break;
  }
  return status();
}

void Module::advance(TimePoint now) {
  for (int n = 1; n <= kPoints; ++n) {
    auto& end = pulse_end_[static_cast<std::size_t>(n - 1)];
    // A pulse is over at its end time exactly, not just after it.
    if (end && *end <= now) {
      end.reset();
      set_packed_bit(outputs_, n, false);
    }
  }
}

std::optional<TimePoint> Module::next_pulse_end() const {
  std::optional<TimePoint> next;
  for (const auto& end : pulse_end_) {
    if (end && (!next || *end < *next)) next = end;
  }
  return next;
}

void Module::set_input(int n, bool active) {
  set_packed_bit(inputs_, n, active);
}

void Module::set_all_inputs(bool active) {
  inputs_ = active ? kAllPoints : PackedBits{};
}

Frame Module::status() const {
  return Monta_Retorno(inputs_, outputs_);
}

void Module::set_output(int n, bool on) {
  if (n != 0) return switch_output(n, on);
  for (int i = 1; i <= kPoints; ++i) switch_output(i, on);
}

void Module::switch_output(int n, bool on) {
  // An end time left over from an earlier pulse would later switch off an output that was meant to
  // stay on.
  pulse_end_[static_cast<std::size_t>(n - 1)].reset();
  set_packed_bit(outputs_, n, on);
}

void Module::pulse_output(int n, TimePoint end) {
  pulse_end_[static_cast<std::size_t>(n - 1)] = end;
  set_packed_bit(outputs_, n, true);
}

void Module::set_all_outputs(const PackedBits& wanted) {
  pulse_end_.fill(std::nullopt);
  outputs_ = wanted;
}

}  // namespace kelvra::sim
