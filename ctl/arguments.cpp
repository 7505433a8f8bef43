#include "ctl/arguments.hpp"

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>

#include "ctl/command.hpp"
#include "ctl/port_choice.hpp"

namespace kelvra::ctl {

namespace {

constexpr std::string_view kProgram = "kelvra-ctl";

constexpr std::string_view kCommonOptions =
    "Options of every command:\n"
    "  -p, --port PORT   the module's port: a path, a name under /dev (ttyUSB0) or\n"
    "                    tcp://HOST:PORT; else $KELVRA_PORT, else the port marked\n"
    "                    as the module's (see udev-rule), else /dev/COM6; through\n"
    "                    the port's server (kelvrad) when one serves it\n"
    "      --direct      open the port itself, never through a server\n"
    "      --json[=pretty]\n"
    "                    print results, and messages on stderr, as JSON objects\n"
    "                    with \"port\" and \"time\" (one a line, or indented)\n"
    "      --timeout MS  wait for each reply at most MS ms (default 200, at least 15)\n"
    "      --retries N   send a command again up to N times when its reply is\n"
    "                    missing or damaged (default 2; a pulse is never sent again)\n"
    "      --wait[=S]    wait (at most S seconds) while another program holds the port\n"
    "  -q, --quiet       print no results and no notes, only errors\n"
    "  -h, --help        show this help\n";

// The column at which the summaries of the program's help start.
constexpr std::size_t kSummaryColumn = 27;

std::string listing_line(std::string_view synopsis, std::string_view summary) {
  std::string line = "  ";
  line += synopsis;
  line.resize(std::max(kSummaryColumn, line.size() + 2), ' ');
  line += summary;
  return line + "\n";
}

std::string full_help(const Command& command) {
  return std::string(command.help) + "\n" + std::string(kCommonOptions);
}

// An option of every command; `apply` puts its value into the call (null for --help and
// --version, which the parser itself answers).
struct CommonOption {
  std::string_view long_name;
  char short_name;
  bool takes_value;
  bool value_optional;  // given only after "=", as in --wait=30
  PortUse needs;        // what a command must do with the port for the option to apply to it
  std::optional<std::string> (*apply)(const std::string& value, const std::string& spelled,
                                      Invocation& call);
};

// A whole reply at 9600 baud takes 14.6 ms: a shorter wait could only ever see part of one.
constexpr int kShortestTimeoutMs = 15;

constexpr std::string_view kHelpOption = "help";
constexpr std::string_view kVersionOption = "version";

const std::array<CommonOption, 9> kCommonOptionTable{{
    {"port", 'p', true, false, PortUse::Names,
     [](const std::string& value, const std::string& spelled,
        Invocation& call) -> std::optional<std::string> {
       if (value.empty()) return "the option " + spelled + " needs a port";
       // A network name that cannot be right is the command line's fault, found before any port
       // is touched.
       if (auto why = unusable_port_name(value)) return why;
       call.port = value;
       return std::nullopt;
     }},
    {"direct", 0, false, false, PortUse::Talks,
     [](const std::string&, const std::string&, Invocation& call) -> std::optional<std::string> {
       call.direct = true;
       return std::nullopt;
     }},
    {"json", 0, true, true, PortUse::None,
     [](const std::string& value, const std::string& spelled,
        Invocation& call) -> std::optional<std::string> {
       call.json = true;
       call.pretty = value == "pretty";
       if (value.empty() || value == "short" || value == "pretty") return std::nullopt;
       return spelled + " takes short or pretty, not '" + value + "'";
     }},
    {"timeout", 0, true, false, PortUse::Talks,
     [](const std::string& value, const std::string& spelled,
        Invocation& call) -> std::optional<std::string> {
       if (auto error = take_whole_number(value, 1, 60000, spelled, call.timeout_ms)) return error;
       if (call.timeout_ms >= kShortestTimeoutMs) return std::nullopt;
       return spelled + " " + value +
              " is shorter than any reply takes (14 bytes at 9600 baud: 14.6 ms); the least is " +
              std::to_string(kShortestTimeoutMs);
     }},
    {"retries", 0, true, false, PortUse::Talks,
     [](const std::string& value, const std::string& spelled, Invocation& call) {
       return take_whole_number(value, 0, 100, spelled, call.retries);
     }},
    {"quiet", 'q', false, false, PortUse::None,
     [](const std::string&, const std::string&, Invocation& call) -> std::optional<std::string> {
       call.quiet = true;
       return std::nullopt;
     }},
    {"wait", 0, true, true, PortUse::Talks,
     [](const std::string& value, const std::string& spelled,
        Invocation& call) -> std::optional<std::string> {
       call.wait_for_port = true;
       if (value.empty()) return std::nullopt;
       return take_whole_number(value, 1, 86400, spelled, call.wait_seconds);
     }},
    {kHelpOption, 'h', false, false, PortUse::None, nullptr},
    {kVersionOption, 0, false, false, PortUse::None, nullptr},
}};

// An option as typed: one of every command's, or one of some command's own (which takes a value).
struct GivenOption {
  const CommonOption* common = nullptr;
  std::string_view own;     // the long name of a command's own option
  bool own_switch = false;  // that option takes no value
  std::string spelled;      // as typed, for messages
  std::string value;
};

const CommonOption* find_common(std::string_view long_name, char short_name) {
  for (const CommonOption& option : kCommonOptionTable) {
    if (long_name.empty() ? option.short_name != 0 && option.short_name == short_name
                          : option.long_name == long_name) {
      return &option;
    }
  }
  return nullptr;
}

// The long name of an option some command has as its own, as the table spells it, and whether it
// is a switch.
std::pair<std::string_view, bool> find_own(std::string_view long_name) {
  for (const Command* command : command_table()) {
    for (const std::string_view option : command->options) {
      if (option == long_name) return {option, false};
    }
    for (const std::string_view option : command->switches) {
      if (option == long_name) return {option, true};
    }
  }
  return {};
}

bool belongs_to(std::string_view option, const Command& command) {
  const auto in = [&](std::span<const std::string_view> names) {
    return std::find(names.begin(), names.end(), option) != names.end();
  };
  return in(command.options) || in(command.switches);
}

std::string help_hint(const Command* command) {
  std::string hint(kProgram);
  if (command != nullptr) {
    hint += ' ';
    hint += command->name;
  }
  return hint + " --help";
}

UsageError usage(std::string message, const Command* command) {
  return UsageError{std::move(message), help_hint(command)};
}

// Whether the arguments before any "--" ask for JSON, read without parsing the rest.
void take_json_option(std::span<const std::string> args, UsageError& error) {
  for (const std::string& arg : args) {
    if (arg == "--") return;
    if (arg == "--json" || arg.rfind("--json=", 0) == 0) {
      error.json = true;
      error.pretty = arg == "--json=pretty";
    }
  }
}

ParsedCall parse_call(std::span<const std::string> args) {
  std::vector<std::string> words;
  std::vector<GivenOption> options;
  bool options_ended = false;

  // The value of an option that takes one: `inline_value` (after "=", or the rest of a word of
  // short options), else the next argument.
  std::size_t i = 0;
  const auto take_value = [&](GivenOption& given,
                              const std::optional<std::string>& inline_value) -> bool {
    if (given.common != nullptr && given.common->value_optional) {
      given.value = inline_value.value_or("");
    } else if (inline_value) {
      given.value = *inline_value;
    } else if (i + 1 < args.size()) {
      given.value = args[++i];
    } else {
      return false;
    }
    return true;
  };

  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      words.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg[1] != '-') {
      // Short options bundle, "-qp PORT" or "-qpPORT": letters without a value, then perhaps one
      // that takes the rest of the word or, with nothing left, the next argument.
      for (std::size_t at = 1; at < arg.size(); ++at) {
        GivenOption given;
        given.spelled = std::string("-") + arg[at];
        given.common = find_common({}, arg[at]);
        if (given.common == nullptr)
          return usage("unknown option '" + given.spelled + "'", nullptr);
        const bool last = at + 1 == arg.size();
        if (given.common->takes_value &&
            !take_value(given, last ? std::nullopt : std::optional(arg.substr(at + 1)))) {
          return usage("the option " + given.spelled + " needs a value", nullptr);
        }
        options.push_back(std::move(given));
        if (options.back().common->takes_value) break;
      }
      continue;
    }
    GivenOption given;
    std::optional<std::string> inline_value;
    const std::size_t equals = arg.find('=');
    const std::string name =
        arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    given.spelled = "--" + name;
    given.common = find_common(name, 0);
    if (given.common == nullptr) std::tie(given.own, given.own_switch) = find_own(name);
    if (equals != std::string::npos) inline_value = arg.substr(equals + 1);
    if (given.common == nullptr && given.own.empty()) {
      return usage("unknown option '" + given.spelled + "'", nullptr);
    }
    if (given.common == nullptr ? !given.own_switch : given.common->takes_value) {
      if (!take_value(given, inline_value)) {
        return usage("the option " + given.spelled + " needs a value", nullptr);
      }
    } else if (inline_value) {
      return usage("the option " + given.spelled + " takes no value", nullptr);
    }
    options.push_back(std::move(given));
  }

  const auto has = [&](std::string_view long_name) {
    return std::any_of(options.begin(), options.end(), [&](const GivenOption& given) {
      return given.common != nullptr && given.common->long_name == long_name;
    });
  };

  // "help CMD" reads as "CMD --help".
  bool help = has(kHelpOption);
  if (!words.empty() && words.front() == "help") {
    help = true;
    words.erase(words.begin());
  }
  if (help && !words.empty() && words.front() == "help") return InfoRequest{program_help()};
  const Command* command = nullptr;
  if (!words.empty()) {
    command = find_command(words.front());
    if (command == nullptr) {
      return usage("unknown command '" + words.front() + "'", nullptr);
    }
    words.erase(words.begin());
  }
  if (help) return InfoRequest{command == nullptr ? program_help() : full_help(*command)};
  if (has(kVersionOption)) return InfoRequest{version_text()};
  if (command == nullptr) return usage("no command given", nullptr);

  Invocation call;
  call.command = command->id;
  CommandArguments arguments{std::move(words), {}};
  for (const GivenOption& given : options) {
    if (given.common == nullptr) {
      if (!belongs_to(given.own, *command)) {
        return usage("the option " + given.spelled + " does not belong to the command " +
                         std::string(command->name),
                     command);
      }
      arguments.options.emplace_back(given.own, given.value);
    } else if (given.common->apply != nullptr) {
      if (command->port_use < given.common->needs) {
        return usage("the option " + given.spelled + " does not belong to the command " +
                         std::string(command->name),
                     command);
      }
      if (auto error = given.common->apply(given.value, given.spelled, call)) {
        return usage(std::move(*error), command);
      }
    }
  }
  if (auto error = command->parse(arguments, call)) return usage(std::move(*error), command);
  return call;
}

}  // namespace

ParsedCall parse_arguments(std::span<const std::string> args) {
  ParsedCall parsed = parse_call(args);
  if (auto* error = std::get_if<UsageError>(&parsed)) take_json_option(args, *error);
  return parsed;
}

std::string program_help() {
  std::string text =
      "Usage: kelvra-ctl COMMAND [ARGUMENTS] [OPTIONS]\n"
      "\n"
      "Switch and read the Kelvra I/O module (20 outputs, 20 inputs) over its serial port.\n"
      "\n"
      "Commands:\n";
  for (const Command* command : command_table()) {
    text += listing_line(command->synopsis, command->summary);
  }
  text += listing_line("help [COMMAND]", "show the help of a command");
  text += "\n";
  text += kCommonOptions;
  text +=
      "      --version     show the version\n"
      "\n"
      "Every command that talks to the module prints the state the module reports\n"
      "after it. Exit status: 0 done; 1 the module did not answer, or only with\n"
      "damaged replies; 2 usage error; 3 the port cannot be opened; 4 the link was\n"
      "lost during the command; 5 another program holds the port; 6 the results\n"
      "could not be written out (what the module was told is done all the same);\n"
      "7 wait or watch reached its --for or --idle-timeout time.\n";
  return text;
}

std::optional<std::string> command_help(std::string_view command) {
  const Command* found = find_command(command);
  if (found == nullptr) return std::nullopt;
  return full_help(*found);
}

std::string version_text() {
  return std::string(kProgram) + " " + KELVRA_VERSION + "\n";
}

}  // namespace kelvra::ctl
