#include "ctl/command_support.hpp"
#include "ctl/commands/commands.hpp"
#include "ctl/module_commands.hpp"

namespace kelvra::ctl::commands {

namespace {

std::optional<std::string> parse(const CommandArguments& arguments, Invocation& call) {
  const std::vector<std::string>& words = arguments.words;
  // The size is tested first, so front() is not reached with an empty list. The word must match
  // exactly: "all ON" and "all on off" are both refused.
  if (words.size() != 1 || (words.front() != "on" && words.front() != "off")) {
    return "all wants on or off";
  }
  call.all_on = words.front() == "on";
  return std::nullopt;
}

void steps(const Invocation& call, CommandRun& run) {
  run.send(SwitchAll{call.all_on});
}

}  // namespace

const Command kAll{
    .id = CommandName::All,
    .name = "all",
    .synopsis = "all on|off",
    .summary = "switch all outputs on or off",
    .help =
        "Usage: kelvra-ctl all on|off [OPTIONS]\n"
        "\n"
        "Switch all 20 outputs on or off and print the state the module reports.\n",
    .options = {},
    .parse = parse,
    .run = run_on_module,
    .steps = steps,
};

}  // namespace kelvra::ctl::commands
