#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/bit_packing.hpp"
#include "protocol/command_frame.hpp"

namespace kelvra {

// What a piece of text naming points or times could not be, said for the person who typed it.
struct ParseError {
  std::string message;
};

template <typename T>
using Parsed = std::variant<T, ParseError>;

// A whole decimal number from `low` to `high`, digits only (no sign, no blanks). `what` names the
// value in the message, as in "--timeout wants a whole number from 1 to 60000, not 'x'".
Parsed<long> parse_whole_number(std::string_view text, long low, long high, std::string_view what);
// The same for a setting kept as an int: the message, or nothing once `into` holds the value.
std::optional<std::string> take_whole_number(std::string_view text, long low, long high,
                                             std::string_view what, int& into);

// Outputs named by the user: each argument a number, a range "5-8" or a comma list of
// them ("1,3,5-8"). Given back ascending, each once.
Parsed<std::vector<int>> parse_outputs(const std::vector<std::string>& args);

// The twenty outputs of `set`: twenty 0/1 digits, output 1 first, blanks and '_' allowed between
// them ("10100 00000 00000 00001"); or a list of the outputs that are on ("1,3,5-8", "1 10"); or
// "none". Several arguments are read as one text joined by blanks. The text is a pattern when it
// holds twenty 0/1 digits, a '_' or a word of more than two of them: "1 10" are outputs 1 and 10.
Parsed<PackedBits> parse_pattern(const std::vector<std::string>& args);

// A pulse time in milliseconds, 25 to 6375, rounded to the nearest 25 ms unit of the frame.
// `what` names the value in the message, as parse_whole_number's does.
struct PulseTime {
  int units = 0;     // 1 to 255
  int asked_ms = 0;  // as typed
  int milliseconds() const { return units * kPulseUnitMs; }
};
Parsed<PulseTime> parse_pulse_time(std::string_view text, std::string_view what);

// One input or output by name: "in3" is input 3, "out20" output 20.
struct Point {
  enum class Kind { Input, Output };
  Kind kind = Kind::Input;
  int number = 1;  // 1 to 20
  friend bool operator==(const Point&, const Point&) = default;
};
Parsed<Point> parse_point(std::string_view text);
// The name parse_point reads back: "in3", "out20".
std::string point_name(const Point& point);

// What kelvrad's history keeps events of, by name: a point, the link, the module's silence and
// kelvrad itself; kHistoryPoints lists them for a message.
inline constexpr std::string_view kHistoryPoints =
    "in1 to in20, out1 to out20, link, silent or kelvrad";
bool is_history_point(std::string_view name);

// A length of time: a whole number with a unit, "500ms", "30s", "5m", "2h", or without one in
// seconds; from 1 ms to 24 h. Given in milliseconds. `what` names the value in the message.
Parsed<long> parse_duration(std::string_view text, std::string_view what);
// Milliseconds as parse_duration reads them, in the largest unit that divides them: "30s".
std::string duration_text(long milliseconds);

}  // namespace kelvra
