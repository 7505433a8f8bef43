#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ctl/command.hpp"
#include "ctl/port_choice.hpp"
#include "serial/exchange.hpp"

// What the commands under commands/ share, so that none of them repeats another.
namespace kelvra::ctl {

// The parse of a command that takes no words.
std::optional<std::string> no_arguments(const CommandArguments& arguments, Invocation& call);

// The parse of on, off and pulse: the outputs the words name, into `call.outputs`.
std::optional<std::string> parse_output_list(const CommandArguments& arguments, Invocation& call);

// The `take` of --count N, which watch and wait read alike and describe each its own way.
std::optional<std::string> take_count(const GivenOption& given, CommandOptionTarget& into);

std::optional<std::string> take_interval(const GivenOption& given, CommandOptionTarget& into);

// The `take` of wait's --for and watch's --idle-timeout: a time, into `call.limit_ms`.
std::optional<std::string> take_time_limit(const GivenOption& given, CommandOptionTarget& into);

// --interval MS of watch and wait.
inline constexpr CommandOption kIntervalOption{
    .name = "interval",
    .value = OptionValue::Required,
    .value_name = "MS",
    .help = "ask for the state every MS ms (default 600, at least 20)",
    .take = take_interval,
};

// The port the call names or the system offers (by `chooser`); a port that cannot be chosen is
// reported on the context's error stream and gives the exit status instead.
std::variant<PortChoice, ExitStatus> choose_call_port(const Invocation& call,
                                                      CommandContext& context,
                                                      PortChooser chooser = choose_port);

// `port_name` as the user knows it, `open_name` as it was opened (unix:PATH through a server).
using ModuleTalk = std::function<ExitStatus(
    serial::Exchanger& exchanger, const std::string& port_name, const std::string& open_name)>;

// Chooses and opens the module's port and hands `talk` an exchanger on it; a port that cannot be
// chosen or opened is reported and gives the exit status instead.
ExitStatus with_module(const Invocation& call, CommandContext& context, const ModuleTalk& talk);

// The steps of status and get: one status request.
void status_request(const Invocation& call, CommandRun& run);

// The run of every command whose frames are its row's steps: it prints the state the module
// reports after the last, or says why there is none.
ExitStatus run_on_module(const Invocation& call, CommandContext& context);

}  // namespace kelvra::ctl
