#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "notation/point_text.hpp"
#include "protocol/bit_packing.hpp"
#include "protocol/frame.hpp"

namespace kelvra::mqtt {

// The commands the bridge takes, by the topic under its prefix:
//   output/N/set   ON or OFF
//   output/N/pulse milliseconds, 25 to 6375, rounded to the frame's 25 ms units
//   outputs/set    twenty 0/1 digits (output 1 first), a list such as 1,3,5-8, or none
struct SwitchOutput {
  int output;
  bool on;
};
struct PulseOutput {
  int output;
  PulseTime time;
};
struct SetOutputs {
  PackedBits pattern;
};
using Command = std::variant<SwitchOutput, PulseOutput, SetOutputs>;

// Longer payloads are refused before they are read.
inline constexpr std::size_t kLongestPayload = 256;

// `subtopic` is the topic after the bridge's prefix. A topic that is no command, or a payload that
// does not fit its topic, gives the reason.
Parsed<Command> parse_command(std::string_view subtopic, std::string_view payload);

// The frame that carries `command`, as kelvra-ctl builds it: `standing` is the module's last
// reported output bytes, which every frame carries.
Frame command_frame(const Command& command, const PackedBits& standing);

// What to do with a message that arrived on `topic`: the frame to send, or why nothing is sent.
// `prefix` ends with '/'. A retained message is never obeyed: it would fire again each time the
// bridge subscribes. Without `standing` (the module's state is not known) nothing is sent either.
Parsed<Frame> frame_for_message(std::string_view prefix, std::string_view topic,
                                std::string_view payload, bool retained,
                                const std::optional<PackedBits>& standing);

// The payload as it may go into a log line: printable ASCII kept, other bytes as \xNN, cut short.
std::string printable(std::string_view payload);

}  // namespace kelvra::mqtt
