#include <chrono>
#include <optional>

#include "ctl/command_support.hpp"
#include "ctl/commands/commands.hpp"
#include "ctl/messages.hpp"
#include "ctl/state_polling.hpp"

namespace kelvra::ctl::commands {

using serial::Exchanger;

namespace {

constexpr std::string_view kOptions[] = {"interval", "count", "idle-timeout"};

std::optional<std::string> parse(const CommandArguments& arguments, Invocation& call) {
  for (const auto& [name, value] : arguments.options) {
    std::optional<std::string> error;
    if (!take_polling_option(name, value, call, error)) {
      const Parsed<long> idle = parse_duration(value, "--" + std::string(name));
      if (const auto* wrong = std::get_if<ParseError>(&idle)) return wrong->message;
      call.limit_ms = std::get<long>(idle);
    }
    if (error) return error;
  }
  return no_arguments(arguments, call);
}

// Prints a line at the start and at each change, until a stop, a lost link (status 4), the count
// of changes, or the idle time without a change (status 7).
ExitStatus watch(const Invocation& call, Exchanger& exchanger, CommandContext& context,
                 const std::string& port_name) {
  StatePolling polling(call, exchanger, context, port_name, StatePolling::OnSignal::Done);
  const auto idle = std::chrono::milliseconds(call.limit_ms);
  const auto restart_idle = [&] {
    if (call.limit_ms > 0) polling.limit_at(StatePolling::Clock::now() + idle);
  };
  restart_idle();
  std::optional<ModuleState> shown;
  int changes = 0;
  const ExitStatus status = polling.run([&](const ModuleState& state) -> std::optional<ExitStatus> {
    if (shown && *shown == state) return std::nullopt;
    const auto now = std::chrono::system_clock::now();
    // A reader that has gone ends the watch; the program reports the failed write.
    if (!call.quiet &&
        !context.results.print(call.json ? state_json({port_name, now, call.pretty}, state)
                                         : watch_text(now, state, shown ? &*shown : nullptr))) {
      return kDone;
    }
    if (shown) ++changes;
    shown = state;
    restart_idle();
    if (call.count > 0 && changes >= call.count) return kDone;
    return std::nullopt;
  });
  if (status == kTimedOut && !call.quiet) {
    context.messages.failure(FailureKind::TimedOut,
                             "nothing changed for " + duration_text(call.limit_ms));
  }
  return status;
}

ExitStatus run(const Invocation& call, CommandContext& context) {
  return with_module(call, context, [&](Exchanger& exchanger, const std::string& port_name) {
    return watch(call, exchanger, context, port_name);
  });
}

}  // namespace

const Command kWatch{
    .id = CommandName::Watch,
    .name = "watch",
    .synopsis = "watch [--interval MS]",
    .summary = "print a line whenever an input or output changes",
    .help =
        "Usage: kelvra-ctl watch [--interval MS] [--count N] [--idle-timeout TIME] [OPTIONS]\n"
        "\n"
        "Ask for the module's state every MS ms (default 600, at least 20) and print a\n"
        "line with a timestamp at the start and whenever an input or output changes;\n"
        "with --json one JSON object per line. Ends on Ctrl+C or SIGTERM with status 0,\n"
        "after N changes with --count N (status 0), or when nothing has changed for TIME\n"
        "with --idle-timeout TIME (status 7). TIME is 500ms, 30s, 5m or 2h; a plain\n"
        "number is seconds. A module that stops answering is reported on stderr and asked\n"
        "again.\n",
    .options = kOptions,
    .parse = parse,
    .run = run,
    .steps = nullptr,
};

}  // namespace kelvra::ctl::commands
