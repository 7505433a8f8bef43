#include "sim/options.hpp"

#include <optional>

#include "posix/option_table.hpp"
#include "posix/whole_number.hpp"
#include "protocol/command_frame.hpp"
#include "sim/console.hpp"
#include "sim/numbers.hpp"

namespace kelvra::sim {
namespace {

constexpr std::string_view kUsageHead = R"(Usage: kelvra-module-sim [OPTION]...
Emulates the Kelvra I/O module at the far end of a new pseudo-terminal (or of a serial device).
The first line on standard output is the port to open in the panel; each new port after a replug
is printed the same way. It runs until SIGINT or SIGTERM.
)";

constexpr std::string_view kUsageInput = R"(
Standard input, one command a line (errors go to standard error; end of input is ignored):
)";

constexpr std::string_view kUsageModule = R"(
The module:
  Commands come as 14-byte frames closed by CRC-16/UMTS. Bytes are taken by sliding a 14-byte
  window until its check value holds; bytes waiting through 100 ms of silence are dropped. Frames
  with a bad check value or an unknown code are ignored. Every other command is answered with
  one status frame giving the inputs and outputs as they stand after it.
  10 status only. 11 / 12 output N (byte 1) on / off. 18 / 19 all outputs on / off.
  14 pulse output N: on, then off after byte 5 x )";

constexpr std::string_view kUsageModuleEnd = R"( ms, whether it was on or off before; a
     pulse on a pulsing output starts its time again.
  15 set all outputs from bytes 2 to 4.
  17 pulse every output whose bit is set in bytes 2 to 4 and switch the others off.
  A pulse time of 0 makes 14 and 17 change nothing. 11, 12, 15, 18 and 19 end the pulses of the
  outputs they switch. An output number outside 1 to 20 changes nothing, yet is answered.
  Bits 4 to 7 of byte 2 belong to no output: 15 and 17 keep them, and status byte 3 echoes them.
  Silence withholds replies only: commands are still obeyed.

Exit status: 0 after SIGINT or SIGTERM, 1 when the port fails, 2 for a bad option.
)";

// What the options fill, with what the checks of their combinations need besides.
struct Reading : Options {
  bool silence_for_given = false;
};

// The part of the help that lists an option.
enum class Part { Port, Faults };

using SimOption = Option<Reading, Part>;

std::string failure(const GivenOption& given, std::string_view expected) {
  return "option '" + given.spelled + "': expected " + std::string(expected) + ", got '" +
         given.value + "'";
}

// The value as a whole number from `low` to `high`, handed to `put`.
template <typename Put>
std::optional<std::string> number(const GivenOption& given, long long low, long long high,
                                  Put put) {
  const std::optional<long long> n = whole_number(given.value, low, high);
  if (!n) {
    return failure(given,
                   "a whole number from " + std::to_string(low) + " to " + std::to_string(high));
  }
  put(*n);
  return std::nullopt;
}

std::optional<std::string> path(const GivenOption& given, std::string& into) {
  if (given.value.empty()) return failure(given, "a path");
  into = given.value;
  return std::nullopt;
}

const SimOption kOptions[] = {
    {.name = "link",
     .value = OptionValue::Required,
     .value_name = "PATH",
     .help = "keep a symbolic link at PATH pointing at the port (removed at the end)",
     .take = [](const GivenOption& given, Reading& into) { return path(given, into.link); }},
    {.name = "device",
     .value = OptionValue::Required,
     .value_name = "PATH",
     .help = "serve this serial device (raw, 9600 8N1) instead of a pseudo-terminal",
     .take = [](const GivenOption& given, Reading& into) { return path(given, into.device); }},
    {.name = "turnaround",
     .value = OptionValue::Required,
     .value_name = "MS",
     .help = "wait MS ms (0 to 10000) between a command and its reply; default 3",
     .take =
         [](const GivenOption& given, Reading& into) {
           return number(given, 0, 10'000, [&](long long ms) { into.turnaround = Millis{ms}; });
         }},
    {.name = "no-pacing",
     .help = "send each reply at once instead of one byte per 1.04 ms (9600 baud)",
     .take = set_flag<&Options::pacing, false>},
    {.name = "demo",
     .help = "move one active input along 1 to 20, a step every 500 ms",
     .take = set_flag<&Options::demo>},
    {.name = "verbose",
     .letter = 'v',
     .help = "log every command and reply on standard error",
     .take = set_flag<&Options::verbose>},
    {.name = "help", .letter = 'h', .help = "print this text", .take = set_flag<&Options::help>},
    {.name = "crc-every",
     .value = OptionValue::Required,
     .value_name = "N",
     .help = "damage the check value of every Nth reply",
     .scope = Part::Faults,
     .take =
         [](const GivenOption& given, Reading& into) {
           return number(given, 1, 1'000'000,
                         [&](long long n) { into.faults.crc_every = static_cast<int>(n); });
         }},
    {.name = "crc-prob",
     .value = OptionValue::Required,
     .value_name = "P",
     .help = "damage it in each reply with probability P (0 to 1)",
     .scope = Part::Faults,
     .take = [](const GivenOption& given, Reading& into) -> std::optional<std::string> {
       const std::optional<double> p = parse_probability(given.value);
       if (!p) return failure(given, "a probability from 0 to 1");
       into.faults.crc_probability = *p;
       return std::nullopt;
     }},
    {.name = "seed",
     .value = OptionValue::Required,
     .value_name = "S",
     .help = "seed for --crc-prob and the stray bytes (0 to 4294967295); default 1",
     .scope = Part::Faults,
     .take =
         [](const GivenOption& given, Reading& into) {
           return number(given, 0, 4'294'967'295,
                         [&](long long s) { into.seed = static_cast<std::uint32_t>(s); });
         }},
    {.name = "split",
     .value = OptionValue::Required,
     .value_name = "K,G",
     .help = "send K bytes of each reply (1 to 13), wait G ms, then the rest",
     .scope = Part::Faults,
     .take = [](const GivenOption& given, Reading& into) -> std::optional<std::string> {
       const std::string_view value = given.value;
       const std::size_t comma = value.find(',');
       const auto at = whole_number(value.substr(0, comma), 1, 13);
       const auto gap = comma == std::string_view::npos
                            ? std::nullopt
                            : whole_number(value.substr(comma + 1), 0, 60'000);
       if (!at || !gap) return failure(given, "K,G with K from 1 to 13 and G from 0 to 60000");
       into.faults.split_at = static_cast<int>(*at);
       into.faults.split_gap = Millis{*gap};
       return std::nullopt;
     }},
    {.name = "stray",
     .value = OptionValue::Required,
     .value_name = "N",
     .help = "send N stray bytes (0 to 1000) after each reply",
     .scope = Part::Faults,
     .take =
         [](const GivenOption& given, Reading& into) {
           return number(given, 0, 1000,
                         [&](long long n) { into.faults.stray = static_cast<int>(n); });
         }},
    {.name = "silence-after",
     .value = OptionValue::Required,
     .value_name = "N",
     .help = "answer nothing once N replies have gone (0: from the start)...",
     .scope = Part::Faults,
     .take =
         [](const GivenOption& given, Reading& into) {
           return number(given, 0, 1'000'000,
                         [&](long long n) { into.faults.silence_after = static_cast<int>(n); });
         }},
    {.name = "silence-for",
     .value = OptionValue::Required,
     .value_name = "MS",
     .help = "...for MS ms, then answer again; default: until \"silence off\"",
     .scope = Part::Faults,
     .take =
         [](const GivenOption& given, Reading& into) {
           into.silence_for_given = true;
           return number(given, 0, 3'600'000,
                         [&](long long ms) { into.faults.silence_for = Millis{ms}; });
         }},
    {.name = "power-cycle-after",
     .value = OptionValue::Required,
     .value_name = "N",
     .help = "lose power once N replies have gone: silent for 2000 ms, then every output off",
     .scope = Part::Faults,
     .take =
         [](const GivenOption& given, Reading& into) {
           return number(given, 1, 1'000'000,
                         [&](long long n) { into.faults.power_cycle_after = static_cast<int>(n); });
         }},
    {.name = "hangup-after",
     .value = OptionValue::Required,
     .value_name = "N",
     .help = "hang each port up (as an unplugged cable) once N replies on it were read",
     .scope = Part::Faults,
     .take =
         [](const GivenOption& given, Reading& into) {
           return number(given, 1, 1'000'000,
                         [&](long long n) { into.faults.hangup_after = static_cast<int>(n); });
         }},
    {.name = "replug-after",
     .value = OptionValue::Required,
     .value_name = "MS",
     .help = "after a hang-up, open a new port MS ms later (and re-point --link)",
     .scope = Part::Faults,
     .take =
         [](const GivenOption& given, Reading& into) {
           return number(given, 0, 600'000,
                         [&](long long ms) { into.faults.replug_after = Millis{ms}; });
         }},
};

std::optional<OptionError> check_combinations(const Reading& reading) {
  const Options& options = reading;
  const Faults& faults = options.faults;
  if (reading.silence_for_given && !faults.silence_after) {
    return OptionError{"option '--silence-for' needs '--silence-after'"};
  }
  if (options.device.empty()) return std::nullopt;
  const char* clash = !options.link.empty() ? "--link"
                      : faults.hangup_after ? "--hangup-after"
                      : faults.replug_after ? "--replug-after"
                                            : nullptr;
  if (!clash) return std::nullopt;
  return OptionError{"option '" + std::string(clash) +
                     "' needs a pseudo-terminal and cannot go with '--device'"};
}

std::string options_of(Part part) {
  return options_help(std::span<const SimOption>(kOptions), {.column = 23},
                      [&](const SimOption& option) { return option.scope == part; });
}
}  // namespace

std::variant<Options, OptionError> parse_options(std::span<const std::string_view> args) {
  const std::span<const SimOption> table(kOptions);
  CommandLineReader reader(args, finder_of(table), false);
  Reading reading;
  while (const auto item = reader.next()) {
    if (const auto* failure = std::get_if<OptionFailure>(&*item)) {
      switch (failure->fault) {
        case OptionFault::Unknown:
          return OptionError{"unknown option '" + failure->spelled + "' (try --help)"};
        case OptionFault::NeedsValue:
          return OptionError{"option '" + failure->spelled + "' needs a value"};
        case OptionFault::TakesNoValue:
          return OptionError{"option '" + failure->spelled + "' takes no value"};
      }
    }
    if (const auto* operand = std::get_if<Operand>(&*item)) {
      return OptionError{"unexpected argument '" + operand->text + "' (try --help)"};
    }
    const GivenOption& given = std::get<GivenOption>(*item);
    if (auto error = row_named(table, given.name)->take(given, reading)) {
      return OptionError{std::move(*error)};
    }
  }
  if (auto error = check_combinations(reading)) return *error;
  return Options(reading);
}

std::string_view usage_text() {
  static const std::string text =
      std::string(kUsageHead) + "\nPort:\n" + options_of(Part::Port) + "\nFaults:\n" +
      options_of(Part::Faults) + std::string(kUsageInput) + std::string(console::help_text()) +
      std::string(kUsageModule) + std::to_string(kPulseUnitMs) + std::string(kUsageModuleEnd);
  return text;
}

}  // namespace kelvra::sim
