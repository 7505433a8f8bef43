#include "ctl/arguments.hpp"

#include <algorithm>
#include <utility>

#include "ctl/command.hpp"
#include "ctl/port_choice.hpp"
#include "posix/option_table.hpp"

namespace kelvra::ctl {

namespace {

constexpr std::string_view kProgram = "kelvra-ctl";

// The column at which the summaries of the program's help start.
constexpr std::size_t kSummaryColumn = 27;

std::string listing_line(std::string_view synopsis, std::string_view summary) {
  std::string line = "  ";
  line += synopsis;
  line.resize(std::max(kSummaryColumn, line.size() + 2), ' ');
  line += summary;
  return line + "\n";
}

// A whole reply at 9600 baud takes 14.6 ms: a shorter wait could only ever see part of one.
constexpr int kShortestTimeoutMs = 15;

// The help of --timeout and --retries gives the exchange's own defaults in words.
static_assert(serial::kReplyWait == std::chrono::milliseconds{200} && serial::kRetries == 2);

constexpr std::string_view kHelpOption = "help";
constexpr std::string_view kVersionOption = "version";

// An option of every command. Its scope is what a command must do with the port for the option to
// apply to it; --help and --version have no `take`, as the parser answers them itself.
using CommonOption = Option<Invocation, PortUse>;

const CommonOption kCommonOptions[] = {
    {.name = "port",
     .letter = 'p',
     .value = OptionValue::Required,
     .value_name = "PORT",
     .help = "the module's port: a path, a name under /dev (ttyUSB0) or\n"
             "tcp://HOST:PORT; else $KELVRA_PORT, else the port marked\n"
             "as the module's (see udev-rule), else /dev/COM6; through\n"
             "the port's server (kelvrad) when one serves it",
     .scope = PortUse::Names,
     .take = [](const GivenOption& given, Invocation& call) -> std::optional<std::string> {
       if (given.value.empty()) return "the option " + given.spelled + " needs a port";
       // A network name that cannot be right is the command line's fault, found before any port
       // is touched.
       if (auto why = unusable_port_name(given.value)) return why;
       call.port = given.value;
       return std::nullopt;
     }},
    {.name = "direct",
     .help = "open the port itself, never through a server",
     .scope = PortUse::Talks,
     .take = set_flag<&Invocation::direct>},
    {.name = "json",
     .value = OptionValue::Optional,
     .value_name = "[=pretty]",
     .help = "print results, and messages on stderr, as JSON objects\n"
             "with \"port\" and \"time\" (one a line, or indented)",
     .take = [](const GivenOption& given, Invocation& call) -> std::optional<std::string> {
       call.json = true;
       call.pretty = given.value == "pretty";
       if (given.value.empty() || given.value == "short" || call.pretty) return std::nullopt;
       return given.spelled + " takes short or pretty, not '" + given.value + "'";
     }},
    {.name = "timeout",
     .value = OptionValue::Required,
     .value_name = "MS",
     .help = "wait for each reply at most MS ms (default 200, at least 15)",
     .scope = PortUse::Talks,
     .take = [](const GivenOption& given, Invocation& call) -> std::optional<std::string> {
       if (auto error = take_whole_number(given.value, 1, 60000, given.spelled, call.timeout_ms)) {
         return error;
       }
       if (call.timeout_ms >= kShortestTimeoutMs) return std::nullopt;
       return given.spelled + " " + given.value +
              " is shorter than any reply takes (14 bytes at 9600 baud: 14.6 ms); the least is " +
              std::to_string(kShortestTimeoutMs);
     }},
    {.name = "retries",
     .value = OptionValue::Required,
     .value_name = "N",
     .help = "send a command again up to N times when its reply is\n"
             "missing or damaged (default 2; a pulse is never sent again)",
     .scope = PortUse::Talks,
     .take =
         [](const GivenOption& given, Invocation& call) {
           return take_whole_number(given.value, 0, 100, given.spelled, call.retries);
         }},
    {.name = "wait",
     .value = OptionValue::Optional,
     .value_name = "[=S]",
     .help = "wait (at most S seconds) while another program holds the port",
     .scope = PortUse::Talks,
     .take = [](const GivenOption& given, Invocation& call) -> std::optional<std::string> {
       call.wait_for_port = true;
       if (given.value.empty()) return std::nullopt;
       return take_whole_number(given.value, 1, 86400, given.spelled, call.wait_seconds);
     }},
    {.name = "quiet",
     .letter = 'q',
     .help = "print no results and no notes, only errors",
     .take = set_flag<&Invocation::quiet>},
    {.name = kHelpOption, .letter = 'h', .help = "show this help"},
    {.name = kVersionOption, .help = "show the version"},
};

constexpr std::span<const CommonOption> kCommonTable(kCommonOptions);

constexpr OptionHelpLayout kHelpLayout{
    .column = 20, .letter_column = true, .long_line_alone = true};

// The options of every command, as their help lists them; --version only in the program's.
std::string common_options_help(bool with_version) {
  return options_help(kCommonTable, kHelpLayout, [&](const CommonOption& option) {
    return with_version || option.name != kVersionOption;
  });
}

std::string full_help(const Command& command) {
  std::string text(command.help);
  if (!command.options.empty()) {
    text += "\nOptions:\n";
    text += options_help(command.options, kHelpLayout, [](const CommandOption&) { return true; });
  }
  return text + "\nOptions of every command:\n" + common_options_help(false);
}

// An option of every command, or else one some command has as its own.
std::optional<OptionSpelling> find_option(std::string_view long_name, char letter) {
  if (auto common = finder_of(kCommonTable)(long_name, letter)) return common;
  for (const Command* command : command_table()) {
    if (auto own = finder_of(command->options)(long_name, letter)) return own;
  }
  return std::nullopt;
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

// The command line taken apart: its words and its options, in order, none of their values read.
struct CallLine {
  std::vector<std::string> words;
  std::vector<GivenOption> options;

  bool has(std::string_view name) const {
    return std::any_of(options.begin(), options.end(),
                       [&](const GivenOption& given) { return given.name == name; });
  }
};

// The first stage: words and options. Options may stand before or after the command.
std::variant<CallLine, UsageError> read_line(std::span<const std::string> args) {
  const std::vector<std::string_view> views(args.begin(), args.end());
  CommandLineReader reader(views, find_option, true);
  CallLine line;
  while (auto item = reader.next()) {
    if (auto* given = std::get_if<GivenOption>(&*item)) {
      line.options.push_back(std::move(*given));
    } else if (auto* operand = std::get_if<Operand>(&*item)) {
      line.words.push_back(std::move(operand->text));
    } else {
      const OptionFailure& failure = std::get<OptionFailure>(*item);
      switch (failure.fault) {
        case OptionFault::Unknown:
          return usage("unknown option '" + failure.spelled + "'", nullptr);
        case OptionFault::NeedsValue:
          return usage("the option " + failure.spelled + " needs a value", nullptr);
        case OptionFault::TakesNoValue:
          return usage("the option " + failure.spelled + " takes no value", nullptr);
      }
    }
  }
  return line;
}

// The second stage: the command the first word names, its name taken off the words; or the help
// or version asked for instead.
std::variant<const Command*, InfoRequest, UsageError> find_called(CallLine& line) {
  std::vector<std::string>& words = line.words;
  // "help CMD" reads as "CMD --help".
  bool help = line.has(kHelpOption);
  if (!words.empty() && words.front() == "help") {
    help = true;
    words.erase(words.begin());
  }
  if (help && !words.empty() && words.front() == "help") return InfoRequest{program_help()};
  const Command* command = nullptr;
  if (!words.empty()) {
    command = find_command(words.front());
    if (command == nullptr) return usage("unknown command '" + words.front() + "'", nullptr);
    words.erase(words.begin());
  }
  if (help) return InfoRequest{command == nullptr ? program_help() : full_help(*command)};
  if (line.has(kVersionOption)) return InfoRequest{version_text()};
  if (command == nullptr) return usage("no command given", nullptr);
  return command;
}

// The third stage: the options' values, each checked against the command, then the command's own
// words. The options of every command are taken first, so that their faults are the ones told.
ParsedCall take_options(const Command& command, CallLine line, const NameLookup& names) {
  const auto foreign = [&](const GivenOption& given) {
    return usage("the option " + given.spelled + " does not belong to the command " +
                     std::string(command.name),
                 &command);
  };
  Invocation call;
  call.command = command.id;
  std::vector<std::pair<const CommandOption*, const GivenOption*>> own;
  for (const GivenOption& given : line.options) {
    const CommonOption* common = row_named(kCommonTable, given.name);
    if (common == nullptr) {
      const CommandOption* row = row_named(command.options, given.name);
      if (row == nullptr) return foreign(given);
      own.emplace_back(row, &given);
    } else if (common->take != nullptr) {
      if (command.port_use < common->scope) return foreign(given);
      if (auto error = common->take(given, call)) return usage(std::move(*error), &command);
    }
  }
  CommandOptionTarget target{call, {}};
  for (const auto& [row, given] : own) {
    if (auto error = row->take(*given, target)) return usage(std::move(*error), &command);
    target.taken.push_back(row->name);
  }
  CommandArguments arguments{std::move(line.words)};
  if (names) {
    arguments.named_point = [&names, &call](std::string_view name) { return names(name, call); };
  }
  if (auto error = command.parse(arguments, call)) {
    return usage(std::move(*error), &command);
  }
  return call;
}

ParsedCall parse_call(std::span<const std::string> args, const NameLookup& names) {
  auto line = read_line(args);
  if (auto* error = std::get_if<UsageError>(&line)) return std::move(*error);
  auto called = find_called(std::get<CallLine>(line));
  if (auto* error = std::get_if<UsageError>(&called)) return std::move(*error);
  if (auto* info = std::get_if<InfoRequest>(&called)) return std::move(*info);
  return take_options(*std::get<const Command*>(called), std::get<CallLine>(std::move(line)),
                      names);
}

}  // namespace

ParsedCall parse_arguments(std::span<const std::string> args, const NameLookup& names) {
  ParsedCall parsed = parse_call(args, names);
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
  text += "\nOptions of every command:\n";
  text += common_options_help(true);
  text +=
      "\n"
      "Every command that talks to the module prints the state the module reports\n"
      "after it. Exit status: 0 done; 1 the module did not answer, or only with\n"
      "damaged replies; 2 usage error; 3 the port cannot be opened; 4 the link was\n"
      "lost during the command; 5 another program holds the port; 6 the results\n"
      "could not be written out (what the module was told is done all the same);\n"
      "7 wait or watch reached its --for or --idle-timeout time; 8 the port's server\n"
      "refused the command (an interlock).\n";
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
