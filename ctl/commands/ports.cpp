/*
 * Finds the serial ports of the system and prints them as JSON or text. It talks to no module,
 * which is why its row has no steps and uses PortUse::None.
 */
#include <chrono>

#include "ctl/command_support.hpp"
#include "ctl/commands/commands.hpp"
#include "ctl/messages.hpp"
#include "ctl/ports_report.hpp"

namespace kelvra::ctl::commands {

namespace {

ExitStatus run(const Invocation& call, CommandContext& context) {
  const std::vector<SerialPort> ports = find_ports(context.environment.system);
  // Finding nothing is no failure: the note is given and the report is still printed, so a script
  // using --json gets its document for an empty list too.
  if (ports.empty() && !call.quiet) context.messages.note("no serial ports found");
  if (!call.quiet) {
    context.results.print(call.json
                              ? ports_json(ports, std::chrono::system_clock::now(), call.pretty)
                              : ports_text(ports));
  }
  // The status is the same with and without ports, so a script has to read the output to tell.
  return kDone;
}

}  // namespace

const Command kPorts{
    .id = CommandName::Ports,
    .name = "ports",
    .synopsis = "ports",
    .summary = "list the serial ports and the adapters behind them",
    .help =
        "Usage: kelvra-ctl ports [--json]\n"
        "\n"
        "List the serial ports of this machine, /dev/serial/by-id names first, then\n"
        "ttyUSB and ttyACM devices, with the USB vendor and product ids, maker, product\n"
        "and serial number of the adapter, and the program that holds the port, if any.\n",
    .options = {},
    .parse = no_arguments,
    .run = run,
    .steps = nullptr,
    .port_use = PortUse::None,
};

}  // namespace kelvra::ctl::commands
