#include "ctl/program.hpp"

#include <variant>

#include "ctl/arguments.hpp"
#include "ctl/exchange.hpp"
#include "ctl/exit_status.hpp"
#include "ctl/module_commands.hpp"
#include "ctl/port_choice.hpp"
#include "ctl/ports_report.hpp"
#include "ctl/watch.hpp"
#include "serial/serial_link.hpp"

namespace kelvra::ctl {

namespace {

constexpr const char* kPrefix = "kelvra-ctl: ";

void say(std::ostream& err, const std::string& message) {
  err << kPrefix << message << '\n' << std::flush;
}

void print(std::ostream& out, const std::string& text) {
  out << text << std::flush;
}

int list_ports(const Invocation& call, const ProgramEnvironment& environment, std::ostream& out,
               std::ostream& err) {
  const std::vector<SerialPort> ports = find_ports(environment.system);
  if (ports.empty() && !call.quiet) say(err, "no serial ports found");
  if (!call.quiet) print(out, call.json ? ports_json(ports) : ports_text(ports));
  return kDone;
}

int print_udev_rule(const Invocation& call, const PortChoice& choice,
                    const ProgramEnvironment& environment, std::ostream& out, std::ostream& err) {
  const std::string file = port_file(choice.open_name);
  const std::optional<SerialPort> port =
      file.empty() ? std::nullopt : describe_port(environment.system, file);
  const std::optional<UdevRule> rule = port ? udev_rule(*port, call.rule_name) : std::nullopt;
  if (!rule) {
    say(err, choice.shown_name +
                 " leads to no USB serial adapter, so there are no ids to write a rule for");
    return kCannotOpen;
  }
  if (rule->note && !call.quiet) say(err, "note: " + *rule->note);
  if (call.json) {
    print(out,
          "{\"file\":" + json_string(kRuleFile) + ",\"rule\":" + json_string(rule->rule) + "}\n");
  } else {
    print(out, rule->text);
  }
  return kDone;
}

int talk_to_module(const Invocation& call, const PortChoice& choice, serial::PortLayer& ports,
                   StopSignal& stop, std::ostream& out, std::ostream& err) {
  serial::SerialLink link(ports);
  const serial::OpenResult opened = link.Abre_Porta(choice.open_name);
  if (!opened) {
    const std::string file = port_file(choice.open_name);
    std::optional<PortHolder> holder;
    if (!file.empty()) holder = find_holder(SystemRoot{}, file);
    say(err, open_failure_text(choice.shown_name, opened, holder));
    return kCannotOpen;
  }
  Exchanger exchanger(*link.connection(), {call.timeout_ms, call.retries});

  if (call.command == CommandName::Watch) {
    return watch(call, exchanger, stop, out, err, choice.shown_name);
  }

  if (call.command == CommandName::Pulse && call.pulse.milliseconds() != call.pulse.asked_ms &&
      !call.quiet) {
    say(err, "note: the module counts pulses in 25 ms steps; " +
                 std::to_string(call.pulse.asked_ms) + " ms is sent as " +
                 std::to_string(call.pulse.milliseconds()) + " ms");
  }
  const CommandOutcome outcome = run_module_command(call, exchanger, choice.shown_name);
  if (!call.quiet) {
    for (const std::string& note : outcome.notes) say(err, "note: " + note);
  }
  switch (outcome.end) {
    case ExchangeEnd::Reply:
      if (!call.quiet)
        print(out, call.json ? state_json(outcome.state) : state_text(outcome.state));
      return kDone;
    case ExchangeEnd::NoAnswer:
      say(err, outcome.failure);
      return kNoAnswer;
    case ExchangeEnd::LinkLost:
      say(err, outcome.failure);
      return kLinkLost;
  }
  return kNoAnswer;
}

}  // namespace

int run_program(std::span<const std::string> args, const ProgramEnvironment& environment,
                serial::PortLayer& ports, StopSignal& stop, std::ostream& out, std::ostream& err) {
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
  if (call.command == CommandName::Ports) return list_ports(call, environment, out, err);

  const auto chosen = choose_port(call.port, environment.port_variable, environment.system);
  if (const auto* error = std::get_if<PortChoiceError>(&chosen)) {
    say(err, error->message);
    return error->exit_status;
  }
  const PortChoice& choice = std::get<PortChoice>(chosen);
  if (call.command == CommandName::UdevRule) {
    return print_udev_rule(call, choice, environment, out, err);
  }
  return talk_to_module(call, choice, ports, stop, out, err);
}

}  // namespace kelvra::ctl
