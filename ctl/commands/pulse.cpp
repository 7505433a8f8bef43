#include "ctl/command_support.hpp"
#include "ctl/commands/commands.hpp"
#include "ctl/module_commands.hpp"

namespace kelvra::ctl::commands {

namespace {

// Text made at compile time with the pulse limits written in, since the command table holds views.
struct HelpText {
  char chars[1024]{};
  std::size_t size = 0;

  constexpr void add(std::string_view part) {
    for (const char c : part) chars[size++] = c;
  }
  constexpr void add(int number) {
    char digits[12]{};
    std::size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number > 0);
    while (count > 0) chars[size++] = digits[--count];
  }
  constexpr std::string_view view() const { return {chars, size}; }
};

template <typename... Parts>
constexpr HelpText help_text(Parts... parts) {
  HelpText text;
  (text.add(parts), ...);
  return text;
}

constexpr HelpText kSummary =
    help_text("switch outputs on for T ms (", kShortestPulseMs, " to ", kLongestPulseMs, ")");
constexpr HelpText kHelp = help_text(
    "Usage: kelvra-ctl pulse OUTPUT... --ms T [OPTIONS]\n"
    "\n"
    "Switch outputs on for T milliseconds, after which the module switches them off.\n"
    "T is ",
    kShortestPulseMs, " to ", kLongestPulseMs, " and is rounded to the module's unit of ",
    kPulseUnitMs,
    " ms. OUTPUT as for on.\n"
    "A pulse whose reply is lost is not sent again: a status request follows instead.\n"
    "Several outputs are pulsed one command each, since a command pulsing several\n"
    "would switch all the others off.\n");

constexpr CommandOption kOptions[] = {
    {.name = "ms",
     .value = OptionValue::Required,
     .value_name = "T",
     .help = "how long the outputs stay on, in ms (needed)",
     .take = [](const GivenOption& given, CommandOptionTarget& into) -> std::optional<std::string> {
       const Parsed<PulseTime> pulse = parse_pulse_time(given.value, "--ms (milliseconds)");
       if (const auto* error = std::get_if<ParseError>(&pulse)) return error->message;
       into.call.pulse = std::get<PulseTime>(pulse);
       return std::nullopt;
     }},
};

std::optional<std::string> parse(const CommandArguments& arguments, Invocation& call) {
  if (const auto error = parse_output_list(arguments, call)) return error;
  // No pulse time parses as 0 units.
  if (call.pulse.units == 0) {
    return "pulse needs --ms T, T from " + std::to_string(kShortestPulseMs) + " to " +
           std::to_string(kLongestPulseMs) + " ms";
  }
  return std::nullopt;
}

void steps(const Invocation& call, CommandRun& run) {
  if (call.pulse.milliseconds() != call.pulse.asked_ms) {
    run.note("the module counts pulses in " + std::to_string(kPulseUnitMs) + " ms steps; " +
             std::to_string(call.pulse.asked_ms) + " ms is sent as " +
             std::to_string(call.pulse.milliseconds()) + " ms");
  }
  run.pulse_each(call, call.pulse.units);
}

}  // namespace

const Command kPulse{
    .id = CommandName::Pulse,
    .name = "pulse",
    .synopsis = "pulse OUTPUT... --ms T",
    .summary = kSummary.view(),
    .help = kHelp.view(),
    .options = kOptions,
    .parse = parse,
    .run = run_on_module,
    .steps = steps,
};

}  // namespace kelvra::ctl::commands
