#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ctl/command_support.hpp"
#include "ctl/commands/commands.hpp"
#include "ctl/messages.hpp"
#include "ctl/state_polling.hpp"

namespace kelvra::ctl::commands {

using serial::Exchanger;

namespace {

constexpr CommandOption kOptions[] = {
    {.name = "events",
     .help = "nothing at the start and, at each change, one line for each\n"
             "point that changed (\"TIME  in3 on\", or {\"point\": \"in3\",\n"
             "\"value\": true} with --json), inputs first",
     .take = [](const GivenOption&, CommandOptionTarget& into) -> std::optional<std::string> {
       into.call.events = true;
       return std::nullopt;
     }},
    kIntervalOption,
    {.name = "count",
     .value = OptionValue::Required,
     .value_name = "N",
     .help = "end after N changes (N points with --events), status 0",
     .take = take_count},
    {.name = "idle-timeout",
     .value = OptionValue::Required,
     .value_name = "TIME",
     .help = "end when nothing has changed for TIME, status 7",
     .take = take_time_limit},
};

// The lines of --events for what changed from `before` to `now`: one a point, inputs first, each
// in point order.
std::vector<std::string> event_lines(const Invocation& call, const JsonStamp& stamp,
                                     const ModuleState& now, const ModuleState& before) {
  std::vector<std::string> lines;
  for (const Point::Kind kind : {Point::Kind::Input, Point::Kind::Output}) {
    for (int number = 1; number <= kPoints; ++number) {
      const Point point{kind, number};
      const bool value = point_active(now, point);
      if (value == point_active(before, point)) continue;
      lines.push_back(call.json ? json_text(stamp, {{"point", point_name(point)}, {"value", value}})
                                : event_text(stamp.time, point, value ? "on" : "off"));
    }
  }
  return lines;
}

// Prints a line at the start and at each change (with --events a line for each point that changed,
// and none at the start), until a stop, a lost link (status 4), the count of changes, or the idle
// time without a change (status 7).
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
    const JsonStamp stamp{port_name, std::chrono::system_clock::now(), call.pretty};
    std::vector<std::string> lines;
    if (!call.events) {
      lines.push_back(call.json ? state_json(stamp, state)
                                : watch_text(stamp.time, state, shown ? &*shown : nullptr));
    } else if (shown) {
      lines = event_lines(call, stamp, state, *shown);
    }
    for (const std::string& line : lines) {
      // A reader that has gone ends the watch; the program reports the failed write.
      if (!call.quiet && !context.results.print(line)) return kDone;
    }
    if (shown) changes += call.events ? static_cast<int>(lines.size()) : 1;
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
  return with_module(call, context,
                     [&](Exchanger& exchanger, const std::string& port_name, const std::string&) {
                       return watch(call, exchanger, context, port_name);
                     });
}

}  // namespace

const Command kWatch{
    .id = CommandName::Watch,
    .name = "watch",
    .synopsis = "watch [--events]",
    .summary = "print a line whenever an input or output changes",
    .help =
        "Usage: kelvra-ctl watch [--events] [--interval MS] [--count N] [--idle-timeout TIME]\n"
        "                        [OPTIONS]\n"
        "\n"
        "Ask for the module's state every MS ms and print a line with a timestamp at the\n"
        "start and whenever an input or output changes; with --json one JSON object per\n"
        "line. Ends on Ctrl+C or SIGTERM with status 0, or as the options below say.\n"
        "TIME is 500ms, 30s, 5m or 2h; a plain number is seconds. A module that stops\n"
        "answering is reported on stderr and asked again.\n",
    .options = kOptions,
    .parse = no_arguments,
    .run = run,
    .steps = nullptr,
};

}  // namespace kelvra::ctl::commands
