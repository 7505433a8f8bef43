#include "ctl/arguments.hpp"

#include <algorithm>
#include <array>

namespace kelvra::ctl {

namespace {

constexpr std::string_view kProgram = "kelvra-ctl";

struct CommandInfo {
  std::string_view name;
  CommandName command;
  std::string_view help;
};

constexpr std::string_view kCommonOptions =
    "Options of every command:\n"
    "  -p, --port PORT   the module's port: a path, or a name under /dev (ttyUSB0);\n"
    "                    else $KELVRA_PORT, else the one USB serial port present\n"
    "      --json        print results as JSON (one object per line)\n"
    "      --timeout MS  wait for each reply at most MS ms (default 200)\n"
    "      --retries N   send a command again up to N times when its reply is\n"
    "                    missing or damaged (default 2; a pulse is never sent again)\n"
    "  -q, --quiet       print no results and no notes, only errors\n"
    "  -h, --help        show this help\n";

const std::array<CommandInfo, 9> kCommands{{
    {"status", CommandName::Status,
     "Usage: kelvra-ctl status [OPTIONS]\n"
     "\n"
     "Ask the module for its state and print its 20 inputs and 20 outputs.\n"},
    {"on", CommandName::On,
     "Usage: kelvra-ctl on OUTPUT... [OPTIONS]\n"
     "\n"
     "Switch outputs on, one command each, and print the state the module reports\n"
     "after the last. OUTPUT is a number from 1 to 20, a range such as 5-8, or a comma\n"
     "list such as 1,3,5-8.\n"},
    {"off", CommandName::Off,
     "Usage: kelvra-ctl off OUTPUT... [OPTIONS]\n"
     "\n"
     "Switch outputs off, one command each, and print the state the module reports\n"
     "after the last. OUTPUT is a number from 1 to 20, a range such as 5-8, or a comma\n"
     "list such as 1,3,5-8.\n"},
    {"all", CommandName::All,
     "Usage: kelvra-ctl all on|off [OPTIONS]\n"
     "\n"
     "Switch all 20 outputs on or off and print the state the module reports.\n"},
    {"pulse", CommandName::Pulse,
     "Usage: kelvra-ctl pulse OUTPUT... --ms T [OPTIONS]\n"
     "\n"
     "Switch outputs on for T milliseconds, after which the module switches them off.\n"
     "T is 25 to 6375 and is rounded to the module's unit of 25 ms. OUTPUT as for on.\n"
     "A pulse whose reply is lost is not sent again: a status request follows instead.\n"},
    {"set", CommandName::Set,
     "Usage: kelvra-ctl set PATTERN [OPTIONS]\n"
     "\n"
     "Set all 20 outputs at once and print the state the module reports. PATTERN is\n"
     "twenty 0/1 digits, output 1 first, with blanks or _ allowed between them\n"
     "(10100_00000_00000_00001), or the list of outputs to be on (1,3,5-8), or none.\n"},
    {"watch", CommandName::Watch,
     "Usage: kelvra-ctl watch [--interval MS] [OPTIONS]\n"
     "\n"
     "Ask for the module's state every MS ms (default 600, at least 20) and print a\n"
     "line with a timestamp at the start and whenever an input or output changes;\n"
     "with --json one JSON object per line. Ends on Ctrl+C or SIGTERM with status 0.\n"
     "A module that stops answering is reported on stderr and asked again.\n"},
    {"ports", CommandName::Ports,
     "Usage: kelvra-ctl ports [--json]\n"
     "\n"
     "List the serial ports of this machine, /dev/serial/by-id names first, then\n"
     "ttyUSB and ttyACM devices, with the USB vendor and product ids, maker, product\n"
     "and serial number of the adapter, and the program that holds the port, if any.\n"},
    {"udev-rule", CommandName::UdevRule,
     "Usage: kelvra-ctl udev-rule [--name NAME] [-p PORT]\n"
     "\n"
     "Print a udev rule that gives the adapter behind the port the stable name\n"
     "/dev/NAME (default kelvra) and lets the desktop user open it (uaccess). Save it\n"
     "as /etc/udev/rules.d/70-kelvra.rules, then run\n"
     "  sudo udevadm control --reload && sudo udevadm trigger\n"},
}};

const CommandInfo* find_command(std::string_view name) {
  const auto found = std::find_if(kCommands.begin(), kCommands.end(),
                                  [&](const CommandInfo& info) { return info.name == name; });
  return found == kCommands.end() ? nullptr : &*found;
}

enum class OptionId { Port, Json, Timeout, Retries, Quiet, Help, Version, Ms, Interval, Name };

struct OptionInfo {
  std::string_view long_name;
  char short_name;
  OptionId id;
  bool takes_value;
  std::optional<CommandName> only_for;
};

constexpr std::array<OptionInfo, 10> kOptions{{
    {"port", 'p', OptionId::Port, true, std::nullopt},
    {"json", 0, OptionId::Json, false, std::nullopt},
    {"timeout", 0, OptionId::Timeout, true, std::nullopt},
    {"retries", 0, OptionId::Retries, true, std::nullopt},
    {"quiet", 'q', OptionId::Quiet, false, std::nullopt},
    {"help", 'h', OptionId::Help, false, std::nullopt},
    {"version", 0, OptionId::Version, false, std::nullopt},
    {"ms", 0, OptionId::Ms, true, CommandName::Pulse},
    {"interval", 0, OptionId::Interval, true, CommandName::Watch},
    {"name", 0, OptionId::Name, true, CommandName::UdevRule},
}};

struct GivenOption {
  const OptionInfo* info;
  std::string spelled;  // as typed, for messages
  std::string value;
};

std::string help_hint(const CommandInfo* command) {
  std::string hint(kProgram);
  if (command != nullptr) {
    hint += ' ';
    hint += command->name;
  }
  return hint + " --help";
}

UsageError usage(std::string message, const CommandInfo* command) {
  return UsageError{std::move(message), help_hint(command)};
}

}  // namespace

ParsedCall parse_arguments(std::span<const std::string> args) {
  std::vector<std::string> words;
  std::vector<GivenOption> options;
  bool options_ended = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      words.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    const OptionInfo* info = nullptr;
    std::optional<std::string> inline_value;
    std::string spelled;
    if (arg[1] == '-') {
      const std::size_t equals = arg.find('=');
      const std::string name =
          arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      spelled = "--" + name;
      for (const OptionInfo& option : kOptions) {
        if (option.long_name == name) info = &option;
      }
      if (equals != std::string::npos) inline_value = arg.substr(equals + 1);
    } else {
      spelled = arg.substr(0, 2);
      for (const OptionInfo& option : kOptions) {
        if (option.short_name != 0 && option.short_name == arg[1]) info = &option;
      }
      if (arg.size() > 2) {
        if (info == nullptr || !info->takes_value) {
          return usage("unknown option '" + arg + "'", nullptr);
        }
        inline_value = arg.substr(2);
      }
    }
    if (info == nullptr) return usage("unknown option '" + spelled + "'", nullptr);
    GivenOption given{info, spelled, {}};
    if (info->takes_value) {
      if (inline_value) {
        given.value = *inline_value;
      } else if (i + 1 < args.size()) {
        given.value = args[++i];
      } else {
        return usage("the option " + spelled + " needs a value", nullptr);
      }
    } else if (inline_value) {
      return usage("the option " + spelled + " takes no value", nullptr);
    }
    options.push_back(std::move(given));
  }

  const auto has = [&](OptionId id) {
    return std::any_of(options.begin(), options.end(),
                       [&](const GivenOption& given) { return given.info->id == id; });
  };

  // "help CMD" reads as "CMD --help".
  bool help = has(OptionId::Help);
  if (!words.empty() && words.front() == "help") {
    help = true;
    words.erase(words.begin());
  }
  const CommandInfo* command = nullptr;
  if (!words.empty()) {
    command = find_command(words.front());
    if (command == nullptr) {
      return usage("unknown command '" + words.front() + "'", nullptr);
    }
    words.erase(words.begin());
  }
  if (help) {
    if (command == nullptr) return InfoRequest{program_help()};
    return InfoRequest{std::string(command->help) + "\n" + std::string(kCommonOptions)};
  }
  if (has(OptionId::Version)) return InfoRequest{version_text()};
  if (command == nullptr) return usage("no command given", nullptr);

  Invocation call;
  call.command = command->command;
  std::optional<std::string> pulse_ms;
  for (const GivenOption& given : options) {
    if (given.info->only_for && *given.info->only_for != command->command) {
      return usage("the option " + given.spelled + " does not belong to the command " +
                       std::string(command->name),
                   command);
    }
    const auto number = [&](long low, long high, int& into) -> std::optional<UsageError> {
      const Parsed<long> value = parse_whole_number(given.value, low, high, given.spelled);
      if (const auto* error = std::get_if<ParseError>(&value))
        return usage(error->message, command);
      into = static_cast<int>(std::get<long>(value));
      return std::nullopt;
    };
    std::optional<UsageError> error;
    switch (given.info->id) {
      case OptionId::Port:
        if (given.value.empty())
          return usage("the option " + given.spelled + " needs a port", command);
        call.port = given.value;
        break;
      case OptionId::Json:
        call.json = true;
        break;
      case OptionId::Quiet:
        call.quiet = true;
        break;
      case OptionId::Timeout:
        error = number(1, 60000, call.timeout_ms);
        break;
      case OptionId::Retries:
        error = number(0, 100, call.retries);
        break;
      case OptionId::Interval:
        error = number(20, 86'400'000, call.interval_ms);
        break;
      case OptionId::Ms:
        pulse_ms = given.value;
        break;
      case OptionId::Name:
        call.rule_name = given.value;
        break;
      case OptionId::Help:
      case OptionId::Version:
        break;
    }
    if (error) return *error;
  }

  const auto no_words = [&]() -> std::optional<UsageError> {
    if (words.empty()) return std::nullopt;
    return usage("unexpected argument '" + words.front() + "' after " + std::string(command->name),
                 command);
  };
  std::optional<UsageError> error;
  switch (call.command) {
    case CommandName::Status:
    case CommandName::Watch:
    case CommandName::Ports:
      error = no_words();
      break;
    case CommandName::UdevRule: {
      error = no_words();
      const std::string& name = call.rule_name;
      const bool name_ok =
          !name.empty() && name.front() != '/' && name.back() != '/' &&
          name.find("..") == std::string::npos && name.find("//") == std::string::npos &&
          std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '-' || c == '_' || c == '.' || c == '/';
          });
      if (!error && !name_ok) {
        error = usage("the name '" + name +
                          "' cannot be a device name: use letters, digits, - _ . and / "
                          "(not at either end)",
                      command);
      }
      break;
    }
    case CommandName::On:
    case CommandName::Off:
    case CommandName::Pulse: {
      const Parsed<std::vector<int>> outputs = parse_outputs(words);
      if (const auto* parse_error = std::get_if<ParseError>(&outputs)) {
        return usage(parse_error->message, command);
      }
      call.outputs = std::get<std::vector<int>>(outputs);
      if (call.command == CommandName::Pulse) {
        if (!pulse_ms) return usage("pulse needs --ms T, T from 25 to 6375 ms", command);
        const Parsed<PulseTime> pulse = parse_pulse_time(*pulse_ms, "--ms (milliseconds)");
        if (const auto* parse_error = std::get_if<ParseError>(&pulse)) {
          return usage(parse_error->message, command);
        }
        call.pulse = std::get<PulseTime>(pulse);
      }
      break;
    }
    case CommandName::All:
      if (words.size() != 1 || (words.front() != "on" && words.front() != "off")) {
        return usage("all wants on or off", command);
      }
      call.all_on = words.front() == "on";
      break;
    case CommandName::Set: {
      const Parsed<PackedBits> pattern = parse_pattern(words);
      if (const auto* parse_error = std::get_if<ParseError>(&pattern)) {
        return usage(parse_error->message, command);
      }
      call.pattern = std::get<PackedBits>(pattern);
      break;
    }
  }
  if (error) return *error;
  return call;
}

std::string program_help() {
  std::string text =
      "Usage: kelvra-ctl COMMAND [ARGUMENTS] [OPTIONS]\n"
      "\n"
      "Switch and read the Kelvra I/O module (20 outputs, 20 inputs) over its serial port.\n"
      "\n"
      "Commands:\n"
      "  status                   print the 20 inputs and 20 outputs\n"
      "  on OUTPUT...             switch outputs on (1,3,5-8 names several)\n"
      "  off OUTPUT...            switch outputs off\n"
      "  all on|off               switch all outputs on or off\n"
      "  pulse OUTPUT... --ms T   switch outputs on for T ms (25 to 6375)\n"
      "  set PATTERN              set all 20 outputs (twenty 0/1, a list, or none)\n"
      "  watch [--interval MS]    print a line whenever an input or output changes\n"
      "  ports                    list the serial ports and the adapters behind them\n"
      "  udev-rule [--name NAME]  print a udev rule giving the adapter a stable name\n"
      "  help [COMMAND]           show the help of a command\n"
      "\n";
  text += kCommonOptions;
  text +=
      "      --version     show the version\n"
      "\n"
      "Every command that talks to the module prints the state the module reports\n"
      "after it. Exit status: 0 done; 1 the module did not answer, or only with\n"
      "damaged replies; 2 usage error; 3 the port cannot be opened; 4 the link was\n"
      "lost during the command.\n";
  return text;
}

std::optional<std::string> command_help(std::string_view command) {
  const CommandInfo* info = find_command(command);
  if (info == nullptr) return std::nullopt;
  return std::string(info->help) + "\n" + std::string(kCommonOptions);
}

std::string version_text() {
  return std::string(kProgram) + " " + KELVRA_VERSION + "\n";
}

}  // namespace kelvra::ctl
