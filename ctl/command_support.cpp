#include "ctl/command_support.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "ctl/control_request.hpp"
#include "ctl/messages.hpp"
#include "ctl/module_commands.hpp"
#include "notation/point_text.hpp"
#include "serial/serial_link.hpp"
#include "serial/server_socket.hpp"
#include "serial/unix_port.hpp"

namespace kelvra::ctl {

using serial::ExchangeEnd;
using serial::Exchanger;

namespace {

constexpr std::chrono::milliseconds kBusyRetry{100};

// What kind of failure an open that failed is, for a script to act on.
FailureKind open_failure_kind(const serial::OpenResult& result) {
  // Settled before the step and the code are looked at, so a held port is not put down as
  // Permission or NoDevice.
  if (held_by_another_program(result)) return FailureKind::Busy;
  // The cases below are errno values, which mean something only in these two categories; a code of
  // another category becomes 0, matches no case and ends as NoDevice.
  const bool system_reason = result.error.category() == std::generic_category() ||
                             result.error.category() == std::system_category();
  const int code = system_reason ? result.error.value() : 0;
  // An unknown step counts as CreateFile, so only a failure known to come after the open is
  // NotAPort here.
  if (result.failed.value_or(serial::OpenStep::CreateFile) != serial::OpenStep::CreateFile) {
    return FailureKind::NotAPort;  // it opened, but takes no serial line settings
  }
  switch (code) {
    case EACCES:
    case EPERM:
      return FailureKind::Permission;
    case EISDIR:
    case ENOTDIR:
      return FailureKind::NotAPort;
    default:
      return FailureKind::NoDevice;
  }
}

// What to look at when the module is silent or garbled on a port that opened.
std::string no_answer_hint(const std::string& port_name) {
  return "Check that the module has power (12 V DC), that its cable is in, and that " + port_name +
         " is the module's port ('kelvra-ctl ports' lists the serial ports)";
}

FailureKind end_kind(ExchangeEnd end) {
  // Stopped and Reply would come out as LinkLost too, so run_on_module returns for both before it
  // asks.
  return end == ExchangeEnd::NoAnswer ? FailureKind::NoAnswer : FailureKind::LinkLost;
}

// A server answers a command that an interlock forbids with the module's status as it stands, and
// says why on its control socket to the client that asked.
ExitStatus refused_by_server(const CommandOutcome& outcome, const std::string& open_name,
                             CommandContext& context) {
  if (!outcome.unconfirmed) return kDone;
  std::string failure;
  const std::optional<nlohmann::json> reply =
      control_request(open_name, {{"request", "refusal"}}, failure);
  if (!reply || !reply->contains("refused")) return kDone;
  context.messages.failure(FailureKind::Refused, "the server refused the command: " +
                                                     reply->at("refused").get<std::string>() +
                                                     "; the state printed is the module's");
  return kRefused;
}

}  // namespace

std::optional<std::string> no_arguments(const CommandArguments& arguments, Invocation& call) {
  if (arguments.words.empty()) return std::nullopt;
  // Needs call.command to be set already, as the name is looked up from it: status with the word x
  // gives "unexpected argument 'x' after status".
  return "unexpected argument '" + arguments.words.front() + "' after " +
         std::string(command_of(call.command).name);
}

std::optional<std::string> parse_output_list(const CommandArguments& arguments, Invocation& call) {
  std::vector<std::string> words = arguments.words;
  for (std::string& word : words) {
    if (std::holds_alternative<ParseError>(parse_outputs({word}))) {
      const std::optional<Point> named = arguments.named_point(word);
      if (named && named->kind == Point::Kind::Output) word = std::to_string(named->number);
    }
  }
  const Parsed<std::vector<int>> outputs = parse_outputs(words);
  if (const auto* error = std::get_if<ParseError>(&outputs)) return error->message;
  call.outputs = std::get<std::vector<int>>(outputs);
  return std::nullopt;
}

std::optional<std::string> take_count(const GivenOption& given, CommandOptionTarget& into) {
  return take_whole_number(given.value, 1, 1'000'000, given.spelled, into.call.count);
}

std::optional<std::string> take_interval(const GivenOption& given, CommandOptionTarget& into) {
  return take_whole_number(given.value, 20, 86'400'000, given.spelled, into.call.interval_ms);
}

std::optional<std::string> take_time_limit(const GivenOption& given, CommandOptionTarget& into) {
  const Parsed<long> limit = parse_duration(given.value, given.spelled);
  if (const auto* error = std::get_if<ParseError>(&limit)) return error->message;
  into.call.limit_ms = std::get<long>(limit);
  return std::nullopt;
}

std::variant<PortChoice, ExitStatus> choose_call_port(const Invocation& call,
                                                      CommandContext& context,
                                                      PortChooser chooser) {
  auto chosen = chooser(call.port, context.environment.port_variable, context.environment.system);
  if (const auto* error = std::get_if<PortChoiceError>(&chosen)) {
    context.messages.failure(kind_of(error->exit_status), error->message);
    return error->exit_status;
  }
  context.messages.about_port(std::get<PortChoice>(chosen).shown_name);
  return std::get<PortChoice>(std::move(chosen));
}

ExitStatus with_module(const Invocation& call, CommandContext& context, const ModuleTalk& talk) {
  const auto chosen = choose_call_port(call, context);
  if (const auto* status = std::get_if<ExitStatus>(&chosen)) return *status;
  const PortChoice& choice = std::get<PortChoice>(chosen);

  serial::SerialLink link(context.ports);
  // With --wait a port held by another program is tried again every kBusyRetry until it is free.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point give_up = call.wait_seconds > 0
                                        ? Clock::now() + std::chrono::seconds(call.wait_seconds)
                                        : Clock::time_point::max();
  const std::string open_name =
      call.direct ? choice.open_name : serial::served_name(choice.open_name);
  serial::OpenResult opened = link.Abre_Porta(open_name);
  while (!opened && call.wait_for_port && held_by_another_program(opened) &&
         Clock::now() < give_up) {
    if (!context.stop.wait_until(std::min(give_up, Clock::now() + kBusyRetry))) {
      return kStoppedBySignal;
    }
    opened = link.Abre_Porta(open_name);
  }
  if (!opened) {
    const std::string file = port_file(choice.open_name);
    std::optional<PortHolder> holder;
    if (!file.empty()) holder = find_holder(SystemRoot{}, file);
    OpenAttempt attempt{open_name, std::nullopt};
    if (call.wait_for_port && call.wait_seconds > 0 && held_by_another_program(opened)) {
      attempt.waited_seconds = call.wait_seconds;
    }
    context.messages.failure(open_failure_kind(opened),
                             open_failure_text(choice.shown_name, opened, holder, attempt));
    return held_by_another_program(opened) ? kBusy : kCannotOpen;
  }
  // Through a server the frame is in the server's hands once written: sent again, it would go onto
  // the line twice. Its reply comes after those of the frames ahead of it.
  const bool served = serial::is_unix_name(open_name);
  const serial::ExchangeSettings settings{
      served ? call.timeout_ms + static_cast<int>(serial::kServerHoldsFrame.count())
             : call.timeout_ms,
      served ? 0 : call.retries};
  Exchanger exchanger(*link.connection(), settings, [&] { return context.stop.requested(); });
  return talk(exchanger, choice.shown_name, open_name);
}

void status_request(const Invocation&, CommandRun& run) {
  run.send(StatusRequest{});
}

ExitStatus run_on_module(const Invocation& call, CommandContext& context) {
  return with_module(
      call, context,
      [&](Exchanger& exchanger, const std::string& port_name, const std::string& open_name) {
        const bool served = serial::is_unix_name(open_name);
        const CommandOutcome outcome = run_module_command(call, exchanger, port_name);
        if (!call.quiet) {
          for (const std::string& note : outcome.notes) context.messages.note(note);
        }
        // On a failure part way the module may already have switched something: the last state it
        // reported is printed all the same, and the message says which step failed.
        if (outcome.end == ExchangeEnd::Stopped) return kStoppedBySignal;
        const bool failed = outcome.end != ExchangeEnd::Reply;
        const std::string_view failed_step = failed ? outcome.failed_step : std::string_view();
        if (outcome.reported && !call.quiet) {
          const JsonStamp stamp{port_name, std::chrono::system_clock::now(), call.pretty};
          const Command& command = command_of(call.command);
          context.results.print(command.report != nullptr
                                    ? command.report(call, stamp, outcome.state, failed_step)
                                : call.json ? state_json(stamp, outcome.state, failed_step)
                                            : state_text(outcome.state));
        }
        if (!failed) return served ? refused_by_server(outcome, open_name, context) : kDone;
        const LastReport last{outcome.state, failed_step};
        std::string message =
            outcome.failure +
            (outcome.reported ? "; the state printed is the last the module reported" : "");
        if (outcome.end == ExchangeEnd::NoAnswer) message += ". " + no_answer_hint(port_name);
        context.messages.failure(end_kind(outcome.end), message,
                                 outcome.reported ? &last : nullptr);
        return outcome.end == ExchangeEnd::NoAnswer ? kNoAnswer : kLinkLost;
      });
}

}  // namespace kelvra::ctl
