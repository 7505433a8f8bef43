#include <chrono>
#include <nlohmann/json.hpp>

#include "ctl/command_support.hpp"
#include "ctl/commands/commands.hpp"
#include "ctl/messages.hpp"
#include "ctl/ports_report.hpp"
#include "ctl/state_output.hpp"

namespace kelvra::ctl::commands {

namespace {

// The name is checked in `parse`, after the words, and only the last one given counts.
constexpr CommandOption kOptions[] = {
    {.name = "name",
     .value = OptionValue::Required,
     .value_name = "NAME",
     .help = "the port name the rule gives the adapter (default COM6)",
     .take = [](const GivenOption& given, CommandOptionTarget& into) -> std::optional<std::string> {
       into.call.rule_name = given.value;
       return std::nullopt;
     }},
};

std::optional<std::string> parse(const CommandArguments& arguments, Invocation& call) {
  if (auto error = no_arguments(arguments, call)) return error;
  if (!fit_for_device_name(call.rule_name)) {
    return "the name '" + call.rule_name +
           "' cannot be a device name: use letters, digits, - _ . and / (not at either end)";
  }
  return std::nullopt;
}

ExitStatus run(const Invocation& call, CommandContext& context) {
  // Passes choose_adapter in place of the default choose_port, since the port wanted here is one
  // with an adapter to describe.
  const auto chosen = choose_call_port(call, context, choose_adapter);
  if (const auto* status = std::get_if<ExitStatus>(&chosen)) return *status;
  const PortChoice& choice = std::get<PortChoice>(chosen);

  const std::string file = port_file(choice.open_name);
  const std::optional<SerialPort> port =
      file.empty() ? std::nullopt : describe_port(context.environment.system, file);
  // An empty optional is carried down the chain, so the test below covers a port with no file, a
  // file that is not described and an adapter that gives no rule.
  const std::optional<UdevRule> rule = port ? udev_rule(*port, call.rule_name) : std::nullopt;
  if (!rule) {
    context.messages.failure(
        FailureKind::NoDevice,
        choice.shown_name +
            " leads to no USB serial adapter, so there are no ids to write a rule for");
    return kCannotOpen;
  }
  // --quiet drops the note but not the rule, which is the whole point of the command.
  if (rule->note && !call.quiet) context.messages.note(*rule->note);
  // JSON keeps the rule and the file it belongs in apart, while the text form prints the
  // ready-made rule->text.
  if (call.json) {
    context.results.print(
        json_text({choice.shown_name, std::chrono::system_clock::now(), call.pretty},
                  {{"file", kRuleFile}, {"rule", rule->rule}}));
  } else {
    context.results.print(rule->text);
  }
  return kDone;
}

}  // namespace

const Command kUdevRule{
    .id = CommandName::UdevRule,
    .name = "udev-rule",
    .synopsis = "udev-rule [--name NAME]",
    .summary = "print the udev rule that marks the adapter as the module's",
    .help =
        "Usage: kelvra-ctl udev-rule [--name NAME] [-p PORT]\n"
        "\n"
        "Print the udev rule that marks the adapter behind the port (by its USB ids and\n"
        "serial number) as the Kelvra module's, with the port name NAME (default COM6,\n"
        "the panel's). Add it to /etc/udev/rules.d/60-kelvra-module.rules, then run\n"
        "  sudo udevadm control --reload && sudo udevadm trigger --subsystem-match=tty\n"
        "The package's rule then gives the port the name /dev/NAME and lets the desktop\n"
        "user open it; kelvra-ctl without -p opens that port. Without -p, the one USB\n"
        "serial port of the machine.\n",
    .options = kOptions,
    .parse = parse,
    .run = run,
    .steps = nullptr,
    .port_use = PortUse::Names,
};

}  // namespace kelvra::ctl::commands
