#include <chrono>
#include <nlohmann/json.hpp>

#include "ctl/command_support.hpp"
#include "ctl/commands/commands.hpp"
#include "ctl/control_request.hpp"
#include "ctl/messages.hpp"
#include "ctl/state_output.hpp"

namespace kelvra::ctl::commands {

namespace {

ExitStatus run(const Invocation& call, CommandContext& context) {
  const auto chosen = choose_call_port(call, context);
  if (const auto* status = std::get_if<ExitStatus>(&chosen)) return *status;
  const PortChoice& choice = std::get<PortChoice>(chosen);
  std::string failure;
  const std::optional<nlohmann::json> reply =
      control_request(choice.open_name, {{"request", "forget"}}, failure);
  if (!reply) {
    context.messages.failure(FailureKind::NoDevice,
                             "the kept state is the server's (kelvrad), and " + failure);
    return kCannotOpen;
  }
  if (reply->contains("error")) {
    context.messages.failure(FailureKind::NoDevice, reply->at("error").get<std::string>());
    return kCannotOpen;
  }
  const std::string file = reply->value("state_file", std::string());
  if (call.json) {
    context.results.print(
        json_text({choice.shown_name, std::chrono::system_clock::now(), call.pretty},
                  {{"forgotten", true}, {"state_file", file}}));
  } else if (!call.quiet) {
    context.results.print("the kept state (" + file + ") is discarded\n");
  }
  return kDone;
}

}  // namespace

const Command kForget{
    .id = CommandName::Forget,
    .name = "forget",
    .synopsis = "forget",
    .summary = "discard the outputs the port's server keeps (a cold start)",
    .help =
        "Usage: kelvra-ctl forget [-p PORT]\n"
        "\n"
        "Ask the port's server (kelvrad) to discard the outputs it keeps for its start and\n"
        "return policies, as a cold start does: until the module next reports its outputs,\n"
        "nothing is kept and 'restore' restores nothing. Needs a running server.\n",
    .options = {},
    .parse = no_arguments,
    .run = run,
    .steps = nullptr,
    .port_use = PortUse::Names,
};

}  // namespace kelvra::ctl::commands
