#include <algorithm>
#include <chrono>

#include "ctl/command_support.hpp"
#include "ctl/commands/commands.hpp"
#include "ctl/messages.hpp"
#include "ctl/ports_report.hpp"
#include "ctl/state_output.hpp"

namespace kelvra::ctl::commands {

namespace {

constexpr std::string_view kOptions[] = {"name"};

// A name udev can make a link of under /dev: no way out of /dev, nothing a rule would misread.
bool fit_for_device_name(const std::string& name) {
  return !name.empty() && name.front() != '/' && name.back() != '/' &&
         name.find("..") == std::string::npos && name.find("//") == std::string::npos &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_' || c == '.' || c == '/';
         });
}

std::optional<std::string> parse(const CommandArguments& arguments, Invocation& call) {
  for (const auto& [name, value] : arguments.options) call.rule_name = value;
  if (auto error = no_arguments(arguments, call)) return error;
  if (!fit_for_device_name(call.rule_name)) {
    return "the name '" + call.rule_name +
           "' cannot be a device name: use letters, digits, - _ . and / (not at either end)";
  }
  return std::nullopt;
}

ExitStatus run(const Invocation& call, CommandContext& context) {
  const auto chosen = choose_call_port(call, context);
  if (const auto* status = std::get_if<ExitStatus>(&chosen)) return *status;
  const PortChoice& choice = std::get<PortChoice>(chosen);

  const std::string file = port_file(choice.open_name);
  const std::optional<SerialPort> port =
      file.empty() ? std::nullopt : describe_port(context.environment.system, file);
  const std::optional<UdevRule> rule = port ? udev_rule(*port, call.rule_name) : std::nullopt;
  if (!rule) {
    context.messages.failure(
        FailureKind::NoDevice,
        choice.shown_name +
            " leads to no USB serial adapter, so there are no ids to write a rule for");
    return kCannotOpen;
  }
  if (rule->note && !call.quiet) context.messages.note(*rule->note);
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
    .summary = "print a udev rule giving the adapter a stable name",
    .help =
        "Usage: kelvra-ctl udev-rule [--name NAME] [-p PORT]\n"
        "\n"
        "Print a udev rule that gives the adapter behind the port the stable name\n"
        "/dev/NAME (default kelvra) and lets the desktop user open it (uaccess). Save it\n"
        "as /etc/udev/rules.d/70-kelvra.rules, then run\n"
        "  sudo udevadm control --reload && sudo udevadm trigger\n",
    .options = kOptions,
    .parse = parse,
    .run = run,
    .steps = nullptr,
};

}  // namespace kelvra::ctl::commands
