#pragma once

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

struct Nothing {};  // a blank line or a comment
struct SetInput {
  int n;  // 1 to 20; 0 for every input
  bool active;
};
struct ShowInputs {};
struct ShowOutputs {};
struct ShowHelp {};
struct SetDemo {
  bool on;
};
struct SetCrc {
  std::optional<int> every;
  std::optional<double> probability;
};
struct SetSplit {
  int at;  // 0: replies go whole
  Millis gap;
};
struct SetStray {
  int count;
};
struct SetSilence {
  bool on;
  Millis length;  // 0: until "silence off"
};
struct HangUp {
  std::optional<int> after;  // replies still to send first; none: now
};
struct Replug {};
struct SetPacing {
  bool on;
};
struct Error {
  std::string message;
};

using Line = std::variant<Nothing, SetInput, ShowInputs, ShowOutputs, ShowHelp, SetDemo, SetCrc,
                          SetSplit, SetStray, SetSilence, HangUp, Replug, SetPacing, Error>;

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
