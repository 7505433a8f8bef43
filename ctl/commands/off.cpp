/*
 * Switches the named outputs off by way of CommandRun::switch_outputs; the parse and the run are
 * the shared ones, so this row adds only the level.
 */
#include "ctl/command_support.hpp"
#include "ctl/commands/commands.hpp"
#include "ctl/module_commands.hpp"

namespace kelvra::ctl::commands {

namespace {

void steps(const Invocation& call, CommandRun& run) {
  // The false is the new level of the outputs in call.outputs, which parse_output_list has filled
  // before any frame is sent.
  run.switch_outputs(call, false);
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
        "Switch outputs off and print the state the module reports after it. Several\n"
        "outputs switch together: the module's state is read first, then one command sets\n"
        "all 20 outputs to it with those changed. OUTPUT is a number from 1 to 20, a range\n"
        "such as 5-8, or a comma list such as 1,3,5-8.\n",
    .options = {},
    .parse = parse_output_list,
    .run = run_on_module,
    .steps = steps,
};

}  // namespace kelvra::ctl::commands
