#include "ctl/command_support.hpp"
#include "ctl/commands/commands.hpp"
#include "ctl/module_commands.hpp"

namespace kelvra::ctl::commands {

namespace {

std::optional<std::string> parse(const CommandArguments& arguments, Invocation& call) {
  const Parsed<PackedBits> pattern = parse_pattern(arguments.words);
  if (const auto* error = std::get_if<ParseError>(&pattern)) return error->message;
  call.pattern = std::get<PackedBits>(pattern);
  return std::nullopt;
}

void steps(const Invocation& call, CommandRun& run) {
  run.send(SetOutputs{call.pattern});
}

}  // namespace

const Command kSet{
    .id = CommandName::Set,
    .name = "set",
    .synopsis = "set PATTERN",
    .summary = "set all 20 outputs (twenty 0/1, a list, or none)",
    .help =
        "Usage: kelvra-ctl set PATTERN [OPTIONS]\n"
        "\n"
        "Set all 20 outputs at once and print the state the module reports. PATTERN is\n"
        "twenty 0/1 digits, output 1 first, with blanks or _ allowed between them\n"
        "(10100_00000_00000_00001), or the list of outputs to be on (1,3,5-8), or none.\n",
    .options = {},
    .parse = parse,
    .run = run_on_module,
    .steps = steps,
};

}  // namespace kelvra::ctl::commands
