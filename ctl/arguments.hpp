#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "notation/point_text.hpp"
#include "protocol/bit_packing.hpp"
#include "serial/exchange.hpp"

namespace kelvra::ctl {

enum class CommandName {
  Status,
  Get,
  On,
  Off,
  All,
  Pulse,
  Set,
  Watch,
  Wait,
  History,
  Ports,
  UdevRule,
  Forget
};

// What `wait` waits for on its point: a change (edge) or a level.
enum class Awaited { Rising, Falling, Either, High, Low };

// One call of the program, every value checked.
struct Invocation {
  CommandName command = CommandName::Status;
  std::vector<int> outputs;           // on, off, pulse: ascending, each once
  bool all_on = false;                // all on / all off
  PackedBits pattern{};               // set
  bool pattern_from_input = false;    // set -: the pattern is read from standard input
  PulseTime pulse;                    // pulse
  int interval_ms = 600;              // watch, wait
  std::vector<Point> points;          // get: as named; wait: the one point
  Awaited awaited = Awaited::Either;  // wait
  int count = 0;                      // wait: events (1 when not given); watch: changes (0: no end)
  bool events = false;                // watch --events: a line per changed point
  // wait: give up after this long; watch: after no change for this long; 0: never
  long limit_ms = 0;
  std::string rule_name = "COM6";                // udev-rule
  std::optional<std::int64_t> history_since_ms;  // history: ms since the epoch
  std::optional<std::int64_t> history_until_ms;
  std::optional<std::string> history_point;
  bool csv = false;  // history --csv
  // status: the points the port's plant file names, with their names, inputs first
  std::vector<std::pair<Point, std::string>> named_points;

  std::optional<std::string> port;  // -p/--port
  bool direct = false;              // open the port itself, not through its server
  bool json = false;
  bool pretty = false;  // --json=pretty: each object indented over several lines
  bool quiet = false;
  int timeout_ms = static_cast<int>(serial::kReplyWait.count());
  int retries = serial::kRetries;
  bool wait_for_port = false;  // --wait: wait while the port is held by another program...
  int wait_seconds = 0;        // ...at most this long; 0 for as long as it takes
};

// --help or --version: the text to print on stdout, and nothing else done.
struct InfoRequest {
  std::string text;
};

// A command line that cannot be run; `help_hint` is the help to point at.
struct UsageError {
  std::string message;
  std::string help_hint;  // "kelvra-ctl --help" or "kelvra-ctl pulse --help"
  bool json = false;      // --json stands among the arguments, however wrong the rest
  bool pretty = false;
};

using ParsedCall = std::variant<Invocation, InfoRequest, UsageError>;

// The arguments after the program's name. Options may stand before or after the command; "--"
// ends them. Each option's value comes as the next argument or after "=" (and for -p right after
// it, as in -p/dev/ttyUSB0).
// `names` gives the point a name of the plant file stands for, for the port of the call as its
// options name it; without it, points are numbers alone.
using NameLookup =
    std::function<std::optional<Point>(std::string_view name, const Invocation& call)>;
ParsedCall parse_arguments(std::span<const std::string> args, const NameLookup& names = {});

std::string program_help();
// The help of one command, by the name typed.
std::optional<std::string> command_help(std::string_view command);
std::string version_text();

}  // namespace kelvra::ctl
