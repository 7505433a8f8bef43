#include "ctl/command_support.hpp"

#include "ctl/messages.hpp"
#include "ctl/module_commands.hpp"
#include "ctl/points.hpp"
#include "serial/serial_link.hpp"

namespace kelvra::ctl {

std::optional<std::string> no_arguments(const CommandArguments& arguments, Invocation& call) {
  if (arguments.words.empty()) return std::nullopt;
  return "unexpected argument '" + arguments.words.front() + "' after " +
         std::string(command_of(call.command).name);
}

std::optional<std::string> parse_output_list(const CommandArguments& arguments, Invocation& call) {
  const Parsed<std::vector<int>> outputs = parse_outputs(arguments.words);
  if (const auto* error = std::get_if<ParseError>(&outputs)) return error->message;
  call.outputs = std::get<std::vector<int>>(outputs);
  return std::nullopt;
}

std::variant<PortChoice, ExitStatus> choose_call_port(const Invocation& call,
                                                      CommandContext& context) {
  auto chosen =
      choose_port(call.port, context.environment.port_variable, context.environment.system);
  if (const auto* error = std::get_if<PortChoiceError>(&chosen)) {
    say(context.err, error->message);
    return error->exit_status;
  }
  return std::get<PortChoice>(std::move(chosen));
}

ExitStatus with_module(const Invocation& call, CommandContext& context, const ModuleTalk& talk) {
  const auto chosen = choose_call_port(call, context);
  if (const auto* status = std::get_if<ExitStatus>(&chosen)) return *status;
  const PortChoice& choice = std::get<PortChoice>(chosen);

  serial::SerialLink link(context.ports);
  const serial::OpenResult opened = link.Abre_Porta(choice.open_name);
  if (!opened) {
    const std::string file = port_file(choice.open_name);
    std::optional<PortHolder> holder;
    if (!file.empty()) holder = find_holder(SystemRoot{}, file);
    say(context.err, open_failure_text(choice.shown_name, opened, holder));
    return kCannotOpen;
  }
  Exchanger exchanger(*link.connection(), {call.timeout_ms, call.retries});
  return talk(exchanger, choice.shown_name);
}

ExitStatus run_on_module(const Invocation& call, CommandContext& context) {
  return with_module(call, context, [&](Exchanger& exchanger, const std::string& port_name) {
    const CommandOutcome outcome = run_module_command(call, exchanger, port_name);
    if (!call.quiet) {
      for (const std::string& note : outcome.notes) say(context.err, "note: " + note);
    }
    switch (outcome.end) {
      case ExchangeEnd::Reply:
        if (!call.quiet) {
          print(context.out, call.json ? state_json(outcome.state) : state_text(outcome.state));
        }
        return kDone;
      case ExchangeEnd::NoAnswer:
        say(context.err, outcome.failure);
        return kNoAnswer;
      case ExchangeEnd::LinkLost:
        say(context.err, outcome.failure);
        return kLinkLost;
    }
    return kNoAnswer;
  });
}

}  // namespace kelvra::ctl
