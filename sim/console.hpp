#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "protocol/bit_packing.hpp"
#include "sim/clock.hpp"

namespace kelvra::sim {

// The lines the simulator takes on its standard input.
namespace console {

// A blank line or a comment.
struct Nothing {
  bool operator==(const Nothing&) const = default;
};
struct SetInput {
  int n;  // 1 to 20; 0 for every input
  bool active;
  bool operator==(const SetInput&) const = default;
};
struct SetOutput {
  int n;  // 1 to 20; 0 for every output
  bool on;
  bool operator==(const SetOutput&) const = default;
};
struct ShowInputs {
  bool operator==(const ShowInputs&) const = default;
};
struct ShowOutputs {
  bool operator==(const ShowOutputs&) const = default;
};
struct ShowHelp {
  bool operator==(const ShowHelp&) const = default;
};
struct SetDemo {
  bool on;
  bool operator==(const SetDemo&) const = default;
};
struct SetCrc {
  std::optional<int> every;
  std::optional<double> probability;
  bool operator==(const SetCrc&) const = default;
};
struct SetSplit {
  int at;  // 0: replies go whole
  Millis gap;
  bool operator==(const SetSplit&) const = default;
};
struct SetStray {
  int count;
  bool operator==(const SetStray&) const = default;
};
struct SetSilence {
  bool on;
  Millis length;  // 0: until "silence off"
  bool operator==(const SetSilence&) const = default;
};
struct HangUp {
  std::optional<int> after;  // replies still to send first; none: now
  bool operator==(const HangUp&) const = default;
};
struct Replug {
  bool operator==(const Replug&) const = default;
};
struct PowerCycle {
  Millis off;
  bool operator==(const PowerCycle&) const = default;
};
struct SetPacing {
  bool on;
  bool operator==(const SetPacing&) const = default;
};
struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};

using Line =
    std::variant<Nothing, SetInput, SetOutput, ShowInputs, ShowOutputs, ShowHelp, SetDemo, SetCrc,
                 SetSplit, SetStray, SetSilence, HangUp, Replug, PowerCycle, SetPacing, Error>;

Line parse(std::string_view line);

// The language, one line per command, as "help" prints it.
std::string_view help_text();

// Inputs or outputs 1 to 20 as digits, grouped as the frame bytes hold them: "1000 00000000 ...".
std::string format_points(const PackedBits& bits);

// Cuts the standard input into lines. A line longer than kMaxLine is handed over cut there.
class LineBuffer {
 public:
  static constexpr std::size_t kMaxLine = 1024;

  void push(std::span<const char> bytes) { pending_.append(bytes.begin(), bytes.end()); }
  std::optional<std::string> next();
  // What is left when the input ends without a final newline.
  std::optional<std::string> rest();

 private:
  std::string pending_;
};

}  // namespace console
}  // namespace kelvra::sim
