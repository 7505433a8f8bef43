/*
 * Asks for the state once and prints it whole; with no report in its row, run_on_module picks the
 * state text or, with --json, the state JSON.
 */
#include "ctl/command_support.hpp"
#include "ctl/commands/commands.hpp"

namespace kelvra::ctl::commands {

const Command kStatus{
    .id = CommandName::Status,
    .name = "status",
    .synopsis = "status",
    .summary = "print the 20 inputs and 20 outputs",
    .help =
        "Usage: kelvra-ctl status [OPTIONS]\n"
        "\n"
        "Ask the module for its state and print its 20 inputs and 20 outputs.\n",
    .options = {},
    .parse = no_arguments,
    .run = run_on_module,
    .steps = status_request,
};

}  // namespace kelvra::ctl::commands
