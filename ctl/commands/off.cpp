#include "ctl/command_support.hpp"
#include "ctl/commands/commands.hpp"
#include "ctl/module_commands.hpp"

namespace kelvra::ctl::commands {

namespace {

void steps(const Invocation& call, CommandRun& run) {
  run.send_each(call, Cmd_Desliga, kDefaultPulseUnits);
}

}  // namespace

const Command kOff{
    .id = CommandName::Off,
    .name = "off",
    .synopsis = "off OUTPUT...",
    .summary = "switch outputs off",
    .help =
        "Usage: kelvra-ctl off OUTPUT... [OPTIONS]\n"
        "\n"
        "Switch outputs off, one command each, and print the state the module reports\n"
        "after the last. OUTPUT is a number from 1 to 20, a range such as 5-8, or a comma\n"
        "list such as 1,3,5-8.\n",
    .options = {},
    .parse = parse_output_list,
    .run = run_on_module,
    .steps = steps,
};

}  // namespace kelvra::ctl::commands
