#include "sim/console.hpp"

#include <vector>

#include "posix/whole_number.hpp"
#include "sim/faults.hpp"
#include "sim/numbers.hpp"

namespace kelvra::sim::console {
namespace {

// The words are views into `line` and last only as long as its text. Runs of blanks give no empty
// words, and a carriage return counts as blank, so "in  3 1\r" gives "in", "3" and "1".
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  constexpr std::string_view kBlanks = " \t\r";
  std::size_t at = line.find_first_not_of(kBlanks);
  while (at != std::string_view::npos) {
    const std::size_t end = line.find_first_of(kBlanks, at);
    // For the last word `end` is npos; the count is then huge, and substr() stops at the end of
    // the line.
    words.push_back(line.substr(at, end - at));
    at = end == std::string_view::npos ? end : line.find_first_not_of(kBlanks, end);
  }
  return words;
}

std::optional<bool> on_off(std::string_view word) {
  if (word == "on") return true;
  if (word == "off") return false;
  return std::nullopt;
}

// An input's state also reads as a digit, the way the frames carry it.
std::optional<bool> level(std::string_view word) {
  if (word == "1") return true;
  if (word == "0") return false;
  return on_off(word);
}

// For example, "demo" with a wrong argument gives "'demo' takes: demo on|off".
Error usage(std::string_view command, std::string_view form) {
  return Error{"'" + std::string(command) + "' takes: " + std::string(form)};
}

// "in N 0|1" or "out N 0|1", N from 1 to 20 or "all" (0).
template <typename Set>
Line parse_point(std::string_view command, std::span<const std::string_view> args) {
  const std::string form =
      std::string(command) + " N 0|1 (N from 1 to 20) or " + std::string(command) + " all 0|1";
  if (args.size() != 2) return usage(command, form);
  const auto active = level(args[1]);
  const auto n = args[0] == "all" ? std::optional<long long>{0} : whole_number(args[0], 1, 20);
  if (!active || !n) return usage(command, form);
  return Set{static_cast<int>(*n), *active};
}

Line parse_crc(std::span<const std::string_view> args) {
  constexpr std::string_view kForm = "crc every N | crc prob P (0 to 1) | crc off";
  if (args.size() == 1 && args[0] == "off") return SetCrc{0, 0.0};
  if (args.size() != 2) return usage("crc", kForm);
  if (args[0] == "every") {
    if (const auto n = whole_number(args[1], 1, 1'000'000)) return SetCrc{static_cast<int>(*n), {}};
  } else if (args[0] == "prob") {
    if (const auto p = parse_probability(args[1])) return SetCrc{{}, *p};
  }
  return usage("crc", kForm);
}

Line parse_split(std::span<const std::string_view> args) {
  constexpr std::string_view kForm = "split K G (K bytes from 1 to 13, G ms) | split off";
  if (args.size() == 1 && args[0] == "off") return SetSplit{0, Millis{0}};
  if (args.size() != 2) return usage("split", kForm);
  const auto at = whole_number(args[0], 1, 13);
  const auto gap = whole_number(args[1], 0, 60'000);
  if (!at || !gap) return usage("split", kForm);
  return SetSplit{static_cast<int>(*at), Millis{*gap}};
}

Line parse_stray(std::span<const std::string_view> args) {
  constexpr std::string_view kForm = "stray N (0 to 1000) | stray off";
  if (args.size() != 1) return usage("stray", kForm);
  if (args[0] == "off") return SetStray{0};
  if (const auto n = whole_number(args[0], 0, 1000)) return SetStray{static_cast<int>(*n)};
  return usage("stray", kForm);
}

Line parse_power_cycle(std::span<const std::string_view> args) {
  constexpr std::string_view kForm = "power-cycle | power-cycle MS";
  if (args.empty()) return PowerCycle{sim::kPowerOffDefault};
  if (args.size() != 1) return usage("power-cycle", kForm);
  if (const auto ms = whole_number(args[0], 1, 3'600'000)) return PowerCycle{Millis{*ms}};
  return usage("power-cycle", kForm);
}

Line parse_silence(std::span<const std::string_view> args) {
  constexpr std::string_view kForm = "silence on | silence off | silence MS";
  if (args.size() != 1) return usage("silence", kForm);
  if (const auto on = on_off(args[0])) return SetSilence{*on, Millis{0}};
  if (const auto ms = whole_number(args[0], 1, 3'600'000)) return SetSilence{true, Millis{*ms}};
  return usage("silence", kForm);
}

Line parse_hangup(std::span<const std::string_view> args) {
  if (args.empty()) return HangUp{};
  if (args.size() == 1) {
    if (const auto n = whole_number(args[0], 1, 1'000'000)) return HangUp{static_cast<int>(*n)};
  }
  return usage("hangup", "hangup | hangup N (N from 1)");
}

// Switch must be one of Line's alternatives and be built from a single bool, as SetDemo and
// SetPacing are.
template <typename Switch>
Line parse_switch(std::string_view command, std::span<const std::string_view> args) {
  if (args.size() == 1) {
    if (const auto on = on_off(args[0])) return Switch{*on};
  }
  return usage(command, std::string(command) + " on|off");
}

}  // namespace

Line parse(std::string_view line) {
  const std::vector<std::string_view> words = words_of(line);
  if (words.empty() || words[0].starts_with('#')) return Nothing{};
  const std::string_view command = words[0];
  const std::span<const std::string_view> args = std::span(words).subspan(1);

  const auto bare = [&](Line parsed) -> Line {
    if (args.empty()) return parsed;
    return Error{"'" + std::string(command) + "' takes no argument"};
  };
  if (command == "in") return parse_point<SetInput>(command, args);
  if (command == "out") return parse_point<SetOutput>(command, args);
  if (command == "in?") return bare(ShowInputs{});
  if (command == "out?") return bare(ShowOutputs{});
  if (command == "help" || command == "?") return bare(ShowHelp{});
  if (command == "demo") return parse_switch<SetDemo>(command, args);
  if (command == "crc") return parse_crc(args);
  if (command == "split") return parse_split(args);
  if (command == "stray") return parse_stray(args);
  if (command == "silence") return parse_silence(args);
  if (command == "hangup") return parse_hangup(args);
  if (command == "replug") return bare(Replug{});
  if (command == "power-cycle") return parse_power_cycle(args);
  if (command == "pacing") return parse_switch<SetPacing>(command, args);
  return Error{"unknown command '" + std::string(command) + "' (try 'help')"};
}

std::string_view help_text() {
  return R"(  in N 0|1        input N (1 to 20) inactive (0) or active (1)
  in all 0|1      every input
  out N 0|1       output N off (0) or on (1), as if a command had set it; out all 0|1
  in?             print the inputs, 1 to 20 from the left: "in: 1000 00000000 00000000"
  out?            print the outputs the same way: "out: ..."
  demo on|off     move one active input along 1 to 20, a step every 500 ms
  crc every N     damage the check value of every Nth reply
  crc prob P      damage it in each reply with probability P (0 to 1)
  crc off         send good check values again
  split K G       send K bytes of each reply (1 to 13), wait G ms, send the rest
  split off       send replies whole
  stray N         send N stray bytes after each reply (stray off: none)
  silence on|off  stop or resume answering (commands are still obeyed)
  silence MS      stop answering for MS ms
  hangup          hang the port up now, as an unplugged cable does
  hangup N        hang it up after N more replies
  replug          hang up if need be, then open a new port and print its name
  power-cycle     lose power for 2000 ms (power-cycle MS: for MS ms): nothing is obeyed
                  or answered meanwhile, and every output is off after it; the port stays
  pacing on|off   pace replies as a 9600-baud line does, or send them at once
  help            this list
)";
}

std::string format_points(const PackedBits& bits) {
  std::string text;
  for (int n = 1; n <= kPoints; ++n) {
    // Spaces before 5 and 13 make groups of 4, 8 and 8, so point 1 alone reads "1000 00000000
    // 00000000".
    if (n == 5 || n == 13) text += ' ';
    text += packed_bit(bits, n) ? '1' : '0';
  }
  return text;
}

// An empty line comes back as an empty string; nothing means that no full line is waiting yet.
std::optional<std::string> LineBuffer::next() {
  const std::size_t newline = pending_.find('\n');
  if (newline == std::string::npos && pending_.size() < kMaxLine) return std::nullopt;
  // npos is the largest value, so without a newline the length is kMaxLine: of 1500 such bytes
  // 1024 are handed over and 476 wait.
  const std::size_t length = std::min(newline, kMaxLine);
  std::string line = pending_.substr(0, length);
  // The newline is removed only when the line ends at it. After a cut there is none to skip, and
  // the rest of the long line comes as the next one.
  pending_.erase(0, length == newline ? length + 1 : length);
  return line;
}

// Call it after next() has given nothing, or the text may still hold several lines.
std::optional<std::string> LineBuffer::rest() {
  if (pending_.empty()) return std::nullopt;
  std::string line = std::move(pending_);
  // A moved-from string has no promised content, so it is emptied explicitly and a second call
  // gives nothing.
  pending_.clear();
  return line;
}

}  // namespace kelvra::sim::console
