#include "mqtt/commands.hpp"

namespace kelvra::mqtt {

namespace {

constexpr std::size_t kLoggedPayload = 40;

std::string quoted(std::string_view payload) {
  return "'" + printable(payload) + "'";
}

// "3/set" gives 3 and "set"; nothing if the text before the slash is not an output number.
Parsed<std::pair<int, std::string_view>> output_and_verb(std::string_view rest) {
  // Splits at the first slash, so "3/set/x" gives the verb "set/x", which parse_command refuses.
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return ParseError{"no command on an output's own topic"};
  const Parsed<long> n = parse_whole_number(rest.substr(0, slash), 1, kPoints, "the output");
  if (const auto* error = std::get_if<ParseError>(&n)) return *error;
  return std::pair{static_cast<int>(std::get<long>(n)), rest.substr(slash + 1)};
}

}  // namespace

std::string printable(std::string_view payload) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  // The limit counts payload bytes, not output: 40 unprintable bytes become 160 characters before
  // the "...".
  for (const char c : payload.substr(0, kLoggedPayload)) {
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped too, so a "\x" in the result can only come from an escaped byte. A
    // newline, 0x0A, becomes \x0A and cannot break the log line.
    if (byte >= 0x20 && byte < 0x7F && c != '\\') {
      text += c;
    } else {
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 0xF];
    }
  }
  if (payload.size() > kLoggedPayload) text += "...";
  return text;
}

Parsed<ModuleCommand> parse_command(std::string_view subtopic, std::string_view payload) {
  if (payload.size() > kLongestPayload) {
    return ParseError{"a payload of " + std::to_string(payload.size()) +
                      " bytes is too long for a command"};
  }
  if (subtopic == "outputs/set") {
    const Parsed<PackedBits> pattern = parse_pattern({std::string(payload)});
    if (std::holds_alternative<ParseError>(pattern)) {
      return ParseError{
          quoted(payload) +
          " is not a pattern: give twenty 0/1 digits, a list such as 1,3,5-8, or none"};
    }
    return SetOutputs{std::get<PackedBits>(pattern)};
  }
  if (!subtopic.starts_with("output/")) return ParseError{"not a command topic"};
  const auto target = output_and_verb(subtopic.substr(7));
  if (const auto* error = std::get_if<ParseError>(&target)) return *error;
  const auto [output, verb] = std::get<std::pair<int, std::string_view>>(target);
  if (verb == "set") {
    if (payload == "ON") return SwitchOutput{output, true};
    if (payload == "OFF") return SwitchOutput{output, false};
    return ParseError{quoted(payload) + " is neither ON nor OFF"};
  }
  if (verb == "pulse") {
    const Parsed<PulseTime> time = parse_pulse_time(payload, "a pulse");
    if (std::holds_alternative<ParseError>(time)) {
      return ParseError{quoted(payload) + " is not a pulse time: give " +
                        std::to_string(kShortestPulseMs) + " to " +
                        std::to_string(kLongestPulseMs) + " milliseconds"};
    }
    return PulseOutput{output, std::get<PulseTime>(time).units};
  }
  return ParseError{"not a command topic"};
}

Parsed<ModuleCommand> command_for_message(std::string_view prefix, std::string_view topic,
                                          std::string_view payload, bool retained) {
  if (!topic.starts_with(prefix)) return ParseError{"not a command topic"};
  Parsed<ModuleCommand> command = parse_command(topic.substr(prefix.size()), payload);
  if (std::holds_alternative<ParseError>(command) || !retained) return command;
  return ParseError{
      "a retained command is not obeyed: it would run again at every start; "
      "publish commands without the retain flag"};
}

}  // namespace kelvra::mqtt
