#include <signal.h>

#include <chrono>
#include <optional>

#include "ctl/command_support.hpp"
#include "ctl/commands/commands.hpp"
#include "ctl/messages.hpp"
#include "ctl/module_commands.hpp"

namespace kelvra::ctl::commands {

namespace {

constexpr std::string_view kOptions[] = {"interval"};

std::optional<std::string> parse(const CommandArguments& arguments, Invocation& call) {
  for (const auto& [name, value] : arguments.options) {
    if (auto error =
            take_whole_number(value, 20, 86'400'000, "--" + std::string(name), call.interval_ms))
      return error;
  }
  return no_arguments(arguments, call);
}

// How a stop ends the watch: SIGINT, SIGTERM and SIGHUP as its normal end (status 0); a reader of
// the results that has gone as a failed write, or by SIGPIPE where that is in force.
ExitStatus stopped(CommandContext& context) {
  if (context.stop.output_gone()) {
    context.results.fail(std::make_error_code(std::errc::broken_pipe));
    return kDone;
  }
  return context.stop.caught() == SIGPIPE ? kStoppedBySignal : kDone;
}

// Asks for the module's state every interval and prints a line at the start and at each change,
// until a stop or a lost link (status 4). A silent module is reported once and asked again; its
// return is reported too.
ExitStatus watch(const Invocation& call, Exchanger& exchanger, CommandContext& context,
                 const std::string& port_name) {
  using Clock = std::chrono::steady_clock;
  const auto interval = std::chrono::milliseconds(call.interval_ms);
  std::optional<ModuleState> shown;
  PackedBits standing{};
  bool silent = false;
  Clock::time_point next = Clock::now();
  do {
    std::uint32_t crc = 0;
    const Frame request = Monta_Comando(Cmd_Atualizar, 0, standing, kDefaultPulseUnits, crc);
    const ExchangeResult result = exchanger.exchange(request, true);
    if (result.end == ExchangeEnd::Stopped) return stopped(context);
    if (result.end == ExchangeEnd::LinkLost || result.end == ExchangeEnd::NotTaken) {
      std::string message = result.end == ExchangeEnd::NotTaken
                                ? "the port " + port_name + " did not take the status request"
                                : "the link to the module on " + port_name + " was lost";
      if (result.error) message += " (" + result.error.message() + ")";
      context.messages.failure(FailureKind::LinkLost, message);
      return kLinkLost;
    }
    if (result.end == ExchangeEnd::NoAnswer) {
      if (!silent) {
        context.messages.note("the module on " + port_name + " does not answer; still asking");
      }
      silent = true;
    } else {
      if (silent) context.messages.note("the module answers again");
      silent = false;
      standing = result.reply->Bytes_Saidas;
      const ModuleState state = state_of(*result.reply);
      if (!shown || *shown != state) {
        const auto now = std::chrono::system_clock::now();
        // A reader that has gone ends the watch; the program reports the failed write.
        if (!call.quiet &&
            !context.results.print(call.json ? state_json({port_name, now, call.pretty}, state)
                                             : watch_text(now, state, shown ? &*shown : nullptr))) {
          return kDone;
        }
        shown = state;
      }
    }
    next += interval;
    const Clock::time_point now = Clock::now();
    if (next < now) next = now;
  } while (context.stop.wait_until(next));
  return stopped(context);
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
        "Usage: kelvra-ctl watch [--interval MS] [OPTIONS]\n"
        "\n"
        "Ask for the module's state every MS ms (default 600, at least 20) and print a\n"
        "line with a timestamp at the start and whenever an input or output changes;\n"
        "with --json one JSON object per line. Ends on Ctrl+C or SIGTERM with status 0.\n"
        "A module that stops answering is reported on stderr and asked again.\n",
    .options = kOptions,
    .parse = parse,
    .run = run,
    .steps = nullptr,
};

}  // namespace kelvra::ctl::commands
