#include "sim/options.hpp"

#include <optional>

#include "posix/whole_number.hpp"
#include "sim/console.hpp"
#include "sim/numbers.hpp"

namespace kelvra::sim {
namespace {

constexpr std::string_view kUsageHead = R"(Usage: kelvra-module-sim [OPTION]...
Emulates the Kelvra I/O module at the far end of a new pseudo-terminal (or of a serial device).
The first line on standard output is the port to open in the panel; each new port after a replug
is printed the same way. It runs until SIGINT or SIGTERM.

Port:
  --link PATH          keep a symbolic link at PATH pointing at the port (removed at the end)
  --device PATH        serve this serial device (raw, 9600 8N1) instead of a pseudo-terminal
  --turnaround MS      wait MS ms (0 to 10000) between a command and its reply; default 3
  --no-pacing          send each reply at once instead of one byte per 1.04 ms (9600 baud)
  --demo               move one active input along 1 to 20, a step every 500 ms
  -v, --verbose        log every command and reply on standard error
  -h, --help           print this text

Faults:
  --crc-every N        damage the check value of every Nth reply
  --crc-prob P         damage it in each reply with probability P (0 to 1)
  --seed S             seed for --crc-prob and the stray bytes (0 to 4294967295); default 1
  --split K,G          send K bytes of each reply (1 to 13), wait G ms, then the rest
  --stray N            send N stray bytes (0 to 1000) after each reply
  --silence-after N    answer nothing once N replies have gone (0: from the start)...
  --silence-for MS     ...for MS ms, then answer again; default: until "silence off"
  --hangup-after N     hang each port up (as an unplugged cable) once N replies on it were read
  --replug-after MS    after a hang-up, open a new port MS ms later (and re-point --link)

Standard input, one command a line (errors go to standard error; end of input is ignored):
)";

constexpr std::string_view kUsageTail = R"(
The module:
  Commands come as 14-byte frames closed by CRC-16/UMTS. Bytes are taken by sliding a 14-byte
  window until its check value holds; bytes waiting through 100 ms of silence are dropped. Frames
  with a bad check value or an unknown code are ignored. Every other command is answered with
  one status frame giving the inputs and outputs as they stand after it.
  10 status only. 11 / 12 output N (byte 1) on / off. 18 / 19 all outputs on / off.
  14 pulse output N: on, then off after byte 5 x 25 ms, whether it was on or off before; a
     pulse on a pulsing output starts its time again.
  15 set all outputs from bytes 2 to 4.
  17 pulse every output whose bit is set in bytes 2 to 4 and switch the others off.
  A pulse time of 0 makes 14 and 17 change nothing. 11, 12, 15, 18 and 19 end the pulses of the
  outputs they switch. An output number outside 1 to 20 changes nothing, yet is answered.
  Bits 4 to 7 of byte 2 belong to no output: 15 and 17 keep them, and status byte 3 echoes them.
  Silence withholds replies only: commands are still obeyed.

Exit status: 0 after SIGINT or SIGTERM, 1 when the port fails, 2 for a bad option.
)";

struct Parser {
  Options options;
  std::optional<OptionError> error;

  void fail(std::string_view option, std::string_view expected, std::string_view got) {
    error = OptionError{"option '" + std::string(option) + "': expected " + std::string(expected) +
                        ", got '" + std::string(got) + "'"};
  }

  std::optional<long long> number(std::string_view option, std::string_view value, long long low,
                                  long long high) {
    const auto n = whole_number(value, low, high);
    if (!n) {
      fail(option, "a whole number from " + std::to_string(low) + " to " + std::to_string(high),
           value);
    }
    return n;
  }

  void take(std::string_view option, std::string_view value) {
    Faults& faults = options.faults;
    if (option == "--link" || option == "--device") {
      if (value.empty()) return fail(option, "a path", value);
      (option == "--link" ? options.link : options.device) = value;
    } else if (option == "--turnaround") {
      if (const auto ms = number(option, value, 0, 10'000)) options.turnaround = Millis{*ms};
    } else if (option == "--crc-every") {
      if (const auto n = number(option, value, 1, 1'000'000))
        faults.crc_every = static_cast<int>(*n);
    } else if (option == "--crc-prob") {
      const auto p = parse_probability(value);
      if (!p) return fail(option, "a probability from 0 to 1", value);
      faults.crc_probability = *p;
    } else if (option == "--seed") {
      if (const auto s = number(option, value, 0, 4'294'967'295)) {
        options.seed = static_cast<std::uint32_t>(*s);
      }
    } else if (option == "--split") {
      const std::size_t comma = value.find(',');
      const auto at = whole_number(value.substr(0, comma), 1, 13);
      const auto gap = comma == std::string_view::npos
                           ? std::nullopt
                           : whole_number(value.substr(comma + 1), 0, 60'000);
      if (!at || !gap) return fail(option, "K,G with K from 1 to 13 and G from 0 to 60000", value);
      faults.split_at = static_cast<int>(*at);
      faults.split_gap = Millis{*gap};
    } else if (option == "--stray") {
      if (const auto n = number(option, value, 0, 1000)) faults.stray = static_cast<int>(*n);
    } else if (option == "--silence-after") {
      if (const auto n = number(option, value, 0, 1'000'000)) {
        faults.silence_after = static_cast<int>(*n);
      }
    } else if (option == "--silence-for") {
      if (const auto ms = number(option, value, 0, 3'600'000)) faults.silence_for = Millis{*ms};
    } else if (option == "--hangup-after") {
      if (const auto n = number(option, value, 1, 1'000'000)) {
        faults.hangup_after = static_cast<int>(*n);
      }
    } else if (option == "--replug-after") {
      if (const auto ms = number(option, value, 0, 600'000)) faults.replug_after = Millis{*ms};
    }
  }

  void check_combinations(bool silence_for_given) {
    const Faults& faults = options.faults;
    if (silence_for_given && !faults.silence_after) {
      error = OptionError{"option '--silence-for' needs '--silence-after'"};
    } else if (!options.device.empty()) {
      const char* clash = !options.link.empty() ? "--link"
                          : faults.hangup_after ? "--hangup-after"
                          : faults.replug_after ? "--replug-after"
                                                : nullptr;
      if (clash) {
        error = OptionError{"option '" + std::string(clash) +
                            "' needs a pseudo-terminal and cannot go with '--device'"};
      }
    }
  }
};

bool takes_value(std::string_view option) {
  static constexpr std::string_view kWithValue[] = {
      "--link",          "--device",      "--turnaround",   "--crc-every",
      "--crc-prob",      "--seed",        "--split",        "--stray",
      "--silence-after", "--silence-for", "--hangup-after", "--replug-after"};
  for (const std::string_view known : kWithValue) {
    if (option == known) return true;
  }
  return false;
}

}  // namespace

std::variant<Options, OptionError> parse_options(std::span<const std::string_view> args) {
  Parser parser;
  bool silence_for_given = false;
  for (std::size_t i = 0; i < args.size() && !parser.error; ++i) {
    std::string_view option = args[i];
    std::optional<std::string_view> value;
    if (const std::size_t equals = option.find('=');
        option.starts_with("--") && equals != option.npos) {
      value = option.substr(equals + 1);
      option = option.substr(0, equals);
    }

    if (takes_value(option)) {
      if (!value) {
        if (i + 1 == args.size())
          return OptionError{"option '" + std::string(option) + "' needs a value"};
        value = args[++i];
      }
      silence_for_given = silence_for_given || option == "--silence-for";
      parser.take(option, *value);
      continue;
    }
    if (value) return OptionError{"option '" + std::string(option) + "' takes no value"};
    if (option == "--no-pacing") {
      parser.options.pacing = false;
    } else if (option == "--demo") {
      parser.options.demo = true;
    } else if (option == "-v" || option == "--verbose") {
      parser.options.verbose = true;
    } else if (option == "-h" || option == "--help") {
      parser.options.help = true;
    } else if (option.starts_with('-')) {
      return OptionError{"unknown option '" + std::string(option) + "' (try --help)"};
    } else {
      return OptionError{"unexpected argument '" + std::string(option) + "' (try --help)"};
    }
  }
  if (!parser.error) parser.check_combinations(silence_for_given);
  if (parser.error) return *parser.error;
  return parser.options;
}

std::string_view usage_text() {
  static const std::string text =
      std::string(kUsageHead) + std::string(console::help_text()) + std::string(kUsageTail);
  return text;
}

}  // namespace kelvra::sim
