#pragma once

#include <string>
#include <string_view>

#include "notation/point_text.hpp"
#include "protocol/module_command.hpp"

namespace kelvra::mqtt {

// The commands the bridge takes, by the topic under its prefix:
//   output/N/set   ON or OFF
//   output/N/pulse milliseconds, kShortestPulseMs to kLongestPulseMs, rounded to kPulseUnitMs
//   outputs/set    twenty 0/1 digits (output 1 first), a list such as 1,3,5-8, or none
// Longer payloads are refused before they are read.
inline constexpr std::size_t kLongestPayload = 256;

// `subtopic` is the topic after the bridge's prefix. A topic that is no command, or a payload that
// does not fit its topic, gives the reason.
Parsed<ModuleCommand> parse_command(std::string_view subtopic, std::string_view payload);

// What to do with a message that arrived on `topic`: the command to send, or why nothing is sent.
// `prefix` ends with '/'. A retained message is never obeyed: it would fire again each time the
// bridge subscribes.
Parsed<ModuleCommand> command_for_message(std::string_view prefix, std::string_view topic,
                                          std::string_view payload, bool retained);

// The payload as it may go into a log line: printable ASCII kept, other bytes as \xNN, cut short.
std::string printable(std::string_view payload);

}  // namespace kelvra::mqtt
