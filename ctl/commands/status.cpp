#include <nlohmann/json.hpp>

#include "ctl/command_support.hpp"
#include "ctl/commands/commands.hpp"

namespace kelvra::ctl::commands {

namespace {

// The state, and after it each point the plant file names ("in3 Porta norte: active"); in JSON
// "names" beside "inputs" and "outputs", {"in3": "Porta norte"}.
std::string report(const Invocation& call, const JsonStamp& stamp, const ModuleState& state,
                   std::string_view failed_step) {
  if (call.json) {
    JsonObject fields = state_fields(state, failed_step);
    if (!call.named_points.empty()) {
      JsonObject names = JsonObject::object();
      for (const auto& [point, name] : call.named_points) names[point_name(point)] = name;
      fields["names"] = std::move(names);
    }
    return json_text(stamp, fields);
  }
  std::string text = state_text(state);
  for (const auto& [point, name] : call.named_points) {
    const bool active = point_active(state, point);
    text += point_name(point) + " " + terminal_text(name) + ": " +
            (point.kind == Point::Kind::Input ? (active ? "active" : "inactive")
                                              : (active ? "on" : "off")) +
            "\n";
  }
  return text;
}

}  // namespace

const Command kStatus{
    .id = CommandName::Status,
    .name = "status",
    .synopsis = "status",
    .summary = "print the 20 inputs and 20 outputs",
    .help =
        "Usage: kelvra-ctl status [OPTIONS]\n"
        "\n"
        "Ask the module for its state and print its 20 inputs and 20 outputs, and then\n"
        "each point that the port's plant file names, with its name and state\n"
        "(\"out5 Bomba: on\"). With --json, \"names\" holds the names ({\"out5\": \"Bomba\"}).\n",
    .options = {},
    .parse = no_arguments,
    .run = run_on_module,
    .steps = status_request,
    .report = report,
};

}  // namespace kelvra::ctl::commands
