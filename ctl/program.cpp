#include "ctl/program.hpp"

#include <variant>

#include "ctl/arguments.hpp"
#include "ctl/command.hpp"
#include "ctl/messages.hpp"

namespace kelvra::ctl {

ExitStatus run_program(std::span<const std::string> args, const ProgramEnvironment& environment,
                       serial::PortLayer& ports, StopSignal& stop, std::ostream& out,
                       std::ostream& err) {
  const ParsedCall parsed = parse_arguments(args);
  if (const auto* info = std::get_if<InfoRequest>(&parsed)) {
    print(out, info->text);
    return kDone;
  }
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    say(err, error->message + "\nTry '" + error->help_hint + "'.");
    return kUsage;
  }
  const Invocation& call = std::get<Invocation>(parsed);
  CommandContext context{environment, ports, stop, out, err};
  return command_of(call.command).run(call, context);
}

}  // namespace kelvra::ctl
