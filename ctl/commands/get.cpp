#include "ctl/command_support.hpp"
#include "ctl/commands/commands.hpp"

namespace kelvra::ctl::commands {

namespace {

std::optional<std::string> parse(const CommandArguments& arguments, Invocation& call) {
  if (arguments.words.empty()) return "get needs one or more points, such as in3 out5";
  for (const std::string& word : arguments.words) {
    const Parsed<Point> point = parse_point(word);
    if (const auto* error = std::get_if<ParseError>(&point)) {
      const std::optional<Point> named = arguments.named_point(word);
      if (!named) return error->message + " (or a name of the port's plant file)";
      call.points.push_back(*named);
    } else {
      call.points.push_back(std::get<Point>(point));
    }
  }
  return std::nullopt;
}

// The name of a failed step is not used: the output holds nothing but the points.
std::string report(const Invocation& call, const JsonStamp& stamp, const ModuleState& state,
                   std::string_view) {
  return call.json ? points_json(stamp, state, call.points) : points_text(state, call.points);
}

}  // namespace

const Command kGet{
    .id = CommandName::Get,
    .name = "get",
    .synopsis = "get POINT...",
    .summary = "print inputs and outputs one by one (in3 out5)",
    .help =
        "Usage: kelvra-ctl get POINT... [OPTIONS]\n"
        "\n"
        "Ask the module for its state once and print each POINT, in the order given, as 1\n"
        "(input active, output on) or 0, one a line. POINT is in1 to in20 or out1 to\n"
        "out20. With --json: {\"points\":{\"in3\":true,\"out5\":false}}.\n",
    .options = {},
    .parse = parse,
    .run = run_on_module,
    .steps = status_request,
    .report = report,
};

}  // namespace kelvra::ctl::commands
