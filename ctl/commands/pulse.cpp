/*
 * Reads the outputs and the pulse time, then sends each output its own pulse frame. The time asked
 * for is kept beside the units sent, so that steps can tell the user when rounding changed it.
 */
#include "ctl/command_support.hpp"
#include "ctl/commands/commands.hpp"
#include "ctl/module_commands.hpp"

namespace kelvra::ctl::commands {

namespace {

constexpr std::string_view kOptions[] = {"ms"};

std::optional<std::string> parse(const CommandArguments& arguments, Invocation& call) {
  if (const auto error = parse_output_list(arguments, call)) return error;
  std::optional<std::string> ms;
  // "ms" is the one option in kOptions, so the name needs no test. The last one given wins: --ms
  // 100 --ms 200 pulses for 200 ms.
  for (const auto& [name, value] : arguments.options) ms = value;
  if (!ms) return "pulse needs --ms T, T from 25 to 6375 ms";
  const Parsed<PulseTime> pulse = parse_pulse_time(*ms, "--ms (milliseconds)");
  if (const auto* error = std::get_if<ParseError>(&pulse)) return error->message;
  call.pulse = std::get<PulseTime>(pulse);
  return std::nullopt;
}

void steps(const Invocation& call, CommandRun& run) {
  // 100 ms is exactly 4 units of 25 ms and passes without a note; 110 ms is no multiple of 25, so
  // the note says what is sent.
  if (call.pulse.milliseconds() != call.pulse.asked_ms) {
    run.note("the module counts pulses in 25 ms steps; " + std::to_string(call.pulse.asked_ms) +
             " ms is sent as " + std::to_string(call.pulse.milliseconds()) + " ms");
  }
  // The frames go out one after another, so several pulses do not start at the same moment.
  run.send_each(call, Cmd_Pulsar, call.pulse.units);
}

}  // namespace

const Command kPulse{
    .id = CommandName::Pulse,
    .name = "pulse",
    .synopsis = "pulse OUTPUT... --ms T",
    .summary = "switch outputs on for T ms (25 to 6375)",
    .help =
        "Usage: kelvra-ctl pulse OUTPUT... --ms T [OPTIONS]\n"
        "\n"
        "Switch outputs on for T milliseconds, after which the module switches them off.\n"
        "T is 25 to 6375 and is rounded to the module's unit of 25 ms. OUTPUT as for on.\n"
        "A pulse whose reply is lost is not sent again: a status request follows instead.\n"
        "Several outputs are pulsed one command each, since a command pulsing several\n"
        "would switch all the others off.\n",
    .options = kOptions,
    .parse = parse,
    .run = run_on_module,
    .steps = steps,
};

}  // namespace kelvra::ctl::commands
