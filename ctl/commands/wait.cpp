#include <algorithm>
#include <chrono>
#include <optional>

#include "ctl/command_support.hpp"
#include "ctl/commands/commands.hpp"
#include "ctl/messages.hpp"
#include "ctl/state_polling.hpp"

namespace kelvra::ctl::commands {

using serial::Exchanger;

namespace {

// One accepted spelling: the option, its value and what the two together wait for. The option is
// part of the key, so "--level rising" is refused.
struct AwaitedName {
  std::string_view option;
  std::string_view value;
  Awaited awaited;
};
constexpr AwaitedName kAwaitedNames[] = {
    {"edge", "rising", Awaited::Rising}, {"edge", "falling", Awaited::Falling},
    {"edge", "both", Awaited::Either},   {"level", "high", Awaited::High},
    {"level", "low", Awaited::Low},
};

// The `take` of --edge and --level, of which one may be given.
std::optional<std::string> take_awaited(const GivenOption& given, CommandOptionTarget& into) {
  const auto awaited_option = [](std::string_view name) {
    return name == "edge" || name == "level";
  };
  if (std::any_of(into.taken.begin(), into.taken.end(), awaited_option)) {
    return "wait takes one --edge or --level";
  }
  for (const AwaitedName& name : kAwaitedNames) {
    if (name.option == given.name && name.value == given.value) {
      into.call.awaited = name.awaited;
      return std::nullopt;
    }
  }
  return given.spelled + " wants " +
         (given.name == "edge" ? "rising, falling or both" : "high or low") + ", not '" +
         given.value + "'";
}

constexpr CommandOption kOptions[] = {
    {.name = "edge",
     .value = OptionValue::Required,
     .value_name = "rising|falling|both",
     .help = "wait for a change between two replies (default both)",
     .take = take_awaited},
    {.name = "level",
     .value = OptionValue::Required,
     .value_name = "high|low",
     .help = "wait for the point to be active or on (high) or not (low),\n"
             "which it may already be",
     .take = take_awaited},
    {.name = "count",
     .value = OptionValue::Required,
     .value_name = "N",
     .help = "wait for N such events (default 1)",
     .take = take_count},
    {.name = "for",
     .value = OptionValue::Required,
     .value_name = "TIME",
     .help = "give up after TIME with status 7",
     .take = take_time_limit},
    kIntervalOption,
};

std::optional<std::string> parse(const CommandArguments& arguments, Invocation& call) {
  if (arguments.words.size() != 1) {
    return arguments.words.empty()
               ? "wait needs the point to watch, such as in3 or out5"
               : "wait watches one point, not " + std::to_string(arguments.words.size());
  }
  const Parsed<Point> point = parse_point(arguments.words.front());
  if (const auto* error = std::get_if<ParseError>(&point)) {
    const std::optional<Point> named = arguments.named_point(arguments.words.front());
    if (!named) return error->message + " (or a name of the port's plant file)";
    call.points = {*named};
    return std::nullopt;
  }
  call.points = {std::get<Point>(point)};
  return std::nullopt;
}

// The event that the point's change from `before` (nothing at the first reply) to `now` makes, if
// it is one the call waits for. A level already there at the first reply is an event.
std::optional<std::string_view> event_of(Awaited awaited, std::optional<bool> before, bool now) {
  // With no earlier reply both are false, so an edge takes at least two replies. For the replies
  // 1, 1, 0, 1 Rising has one event, at the fourth.
  const bool rose = before && !*before && now;
  const bool fell = before && *before && !now;
  switch (awaited) {
    case Awaited::Rising:
      if (rose) return "rising";
      break;
    case Awaited::Falling:
      if (fell) return "falling";
      break;
    case Awaited::Either:
      if (rose || fell) return rose ? "rising" : "falling";
      break;
    case Awaited::High:
      // A level that merely lasts is no new event: for the replies 1, 1, 0, 1 High has two, at the
      // first and the fourth. With --count 2 the point must therefore leave the level and come
      // back.
      if (now && (!before || rose)) return "high";
      break;
    case Awaited::Low:
      if (!now && (!before || fell)) return "low";
      break;
  }
  return std::nullopt;
}

ExitStatus wait(const Invocation& call, Exchanger& exchanger, CommandContext& context,
                const std::string& port_name) {
  StatePolling polling(call, exchanger, context, port_name, StatePolling::OnSignal::EndBySignal);
  // Set before the first request, so the time covers the whole wait and is not renewed by events;
  // 0 means no limit.
  if (call.limit_ms > 0) {
    polling.limit_at(StatePolling::Clock::now() + std::chrono::milliseconds(call.limit_ms));
  }
  const Point& point = call.points.front();
  // Without --count the count is 0, and one event is enough.
  const int wanted = call.count > 0 ? call.count : 1;
  std::optional<bool> before;
  int events = 0;
  const ExitStatus status = polling.run([&](const ModuleState& state) -> std::optional<ExitStatus> {
    const bool now = point_active(state, point);
    const std::optional<std::string_view> event = event_of(call.awaited, before, now);
    // Must come before the return below: were it kept only for awaited events, `before` would stay
    // empty and no edge could ever be seen.
    before = now;
    if (!event) return std::nullopt;
    const auto time = std::chrono::system_clock::now();
    // A reader that has gone ends the wait; the program reports the failed write.
    if (!call.quiet &&
        !context.results.print(call.json ? event_json({port_name, time, call.pretty}, point, *event)
                                         : event_text(time, point, *event))) {
      return kDone;
    }
    // Counts the event just printed: with wanted at 2 the first gives 1 and polling goes on, the
    // second gives 2 and ends it.
    return ++events >= wanted ? std::optional(kDone) : std::nullopt;
  });
  // Only the timeout is explained here; another status is passed on as polling.run gave it. With
  // --count 3 and one event seen, the text says "no further awaited event" and "(1 of 3 seen)".
  if (status == kTimedOut && !call.quiet) {
    context.messages.failure(FailureKind::TimedOut,
                             "no " + std::string(events > 0 ? "further " : "") +
                                 "awaited event of " + point_name(point) + " within " +
                                 duration_text(call.limit_ms) + " (" + std::to_string(events) +
                                 " of " + std::to_string(wanted) + " seen)");
  }
  return status;
}

ExitStatus run(const Invocation& call, CommandContext& context) {
  return with_module(call, context,
                     [&](Exchanger& exchanger, const std::string& port_name, const std::string&) {
                       return wait(call, exchanger, context, port_name);
                     });
}

}  // namespace

const Command kWait{
    .id = CommandName::Wait,
    .name = "wait",
    .synopsis = "wait POINT [--edge E|--level L]",
    .summary = "wait until an input or output changes or reaches a level",
    .help =
        "Usage: kelvra-ctl wait POINT [--edge rising|falling|both | --level high|low]\n"
        "                  [--count N] [--for TIME] [--interval MS] [OPTIONS]\n"
        "\n"
        "Ask for the module's state every MS ms until POINT (in1 to in20, out1 to out20)\n"
        "changes as asked, print the event with a timestamp and end with status 0. TIME\n"
        "is 500ms, 30s, 5m or 2h, a plain number is seconds. A change that is undone\n"
        "within one interval is not seen. Ctrl+C ends the wait by that signal.\n",
    .options = kOptions,
    .parse = parse,
    .run = run,
    .steps = nullptr,
};

}  // namespace kelvra::ctl::commands
