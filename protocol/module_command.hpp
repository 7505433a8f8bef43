#pragma once

#include <optional>
#include <variant>

#include "protocol/bit_packing.hpp"
#include "protocol/command_frame.hpp"
#include "protocol/frame.hpp"

namespace kelvra {

// What kelvra-ctl, kelvrad and its front ends ask of the module, one command frame each.
struct StatusRequest {};
struct SwitchOutput {  // 11 or 12: output N on or off for good
  int output;
  bool on;
};
struct PulseOutput {  // 14: output N on, and off again after `units` x kPulseUnitMs
  int output;
  int units;
};
struct SetOutputs {  // 15: all 20 outputs as the pattern has them, bits 4 to 7 of its first byte
                     // too
  PackedBits pattern;
  // When given, only these outputs are taken from `pattern`; the others, and bits 4 to 7, are as
  // the module last reported them when the frame is made, so that a change another program made
  // meanwhile is kept.
  std::optional<PackedBits> only = std::nullopt;
};
struct SwitchAll {  // 18 or 19
  bool on;
};
using ModuleCommand = std::variant<StatusRequest, SwitchOutput, PulseOutput, SetOutputs, SwitchAll>;

// False for what the module cannot do: an output outside 1 to 20, a pulse outside 1 to 255 units.
bool within_module(const ModuleCommand& command);

// A pulse whose reply is lost is not sent again: the module may have obeyed, and a second frame
// would pulse twice.
bool may_repeat(const ModuleCommand& command);

// The closed frame for `command`. `standing` is the module's last reported output bytes, which
// every frame carries as the panel's do, with the named output's bit set or cleared; other frames
// than pulses carry the panel's default pulse time.
Frame command_frame(const ModuleCommand& command, const PackedBits& standing);

// A command frame as the module reads it.
struct CommandContent {
  Comando code;
  int output;          // byte 1
  PackedBits outputs;  // bytes 2 to 4
  int pulse_units;     // byte 5
};
// Nothing when the check value does not hold or byte 0 is none of the eight codes.
std::optional<CommandContent> read_command_frame(const Frame& frame);

// The outputs the module holds once it has obeyed `frame` (a pulsed output on), given those it
// last reported; for a frame it does not read as a command, those it last reported.
PackedBits outputs_after(const Frame& frame, const PackedBits& standing);

}  // namespace kelvra
