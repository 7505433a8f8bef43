#include "ctl/program.hpp"

#include <signal.h>

#include <variant>

#include "ctl/arguments.hpp"
#include "ctl/command.hpp"
#include "ctl/messages.hpp"
#include "ctl/point_names.hpp"

namespace kelvra::ctl {

namespace {

// A command that did what it was asked but whose results could not be written out still fails:
// a script must not take a missing result for an empty one. What the module was told stays done,
// and the message says so.
ExitStatus after_writing(ExitStatus status, const Results& results, const Command* command,
                         Messages& messages) {
  if (status != kDone || !results.failed()) return status;
  std::string message = "write error: " + results.error().message();
  if (command != nullptr && command->steps != nullptr) {
    message += " (the module carried out the command)";
  }
  messages.failure(FailureKind::Write, message);
  return kWriteError;
}

}  // namespace

ExitStatus run_program(std::span<const std::string> args, const ProgramEnvironment& environment,
                       serial::PortLayer& ports, StopSignal& stop, std::ostream& out,
                       std::ostream& err) {
  Results results(out);
  Messages messages(err);
  // The plant's names are looked up only for a word that is no point's number.
  std::optional<PlantNames> plant;
  const ParsedCall parsed =
      parse_arguments(args, [&](std::string_view name, const Invocation& call) {
        if (!plant) plant.emplace(call.port.value_or(environment.port_variable.value_or("COM6")));
        return plant->find(name);
      });
  if (const auto* info = std::get_if<InfoRequest>(&parsed)) {
    results.print(info->text);
    return after_writing(kDone, results, nullptr, messages);
  }
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    // A script that asked for JSON reads the error as JSON, even when the line is wrong; the help
    // to read is for a person.
    if (error->json) {
      messages.use_json(error->pretty);
      messages.failure(FailureKind::Usage, error->message);
    } else {
      messages.failure(FailureKind::Usage, error->message + "\nTry '" + error->help_hint + "'.");
    }
    return kUsage;
  }
  Invocation call = std::get<Invocation>(parsed);
  if (call.command == CommandName::Status) {
    if (!plant) plant.emplace(call.port.value_or(environment.port_variable.value_or("COM6")));
    call.named_points = plant->all();
  }
  if (call.json) messages.use_json(call.pretty);
  const Command& command = command_of(call.command);
  CommandContext context{environment, ports, stop, results, messages};
  const ExitStatus status = command.run(call, context);
  // A reader that went away with SIGPIPE in force ends the program by that signal, silently, as
  // it ends any other program in a pipeline.
  if (results.failed() && stop.caught() == SIGPIPE) return kStoppedBySignal;
  return after_writing(status, results, &command, messages);
}

}  // namespace kelvra::ctl
