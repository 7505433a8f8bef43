#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "ctl/command_support.hpp"
#include "ctl/commands/commands.hpp"
#include "ctl/module_commands.hpp"

namespace kelvra::ctl::commands {

namespace {

// The outputs as `status --json` prints them: its "outputs" array of twenty booleans, output 1
// first, or the whole object that holds it. 0 and 1 stand for false and true. `where` names the
// text's origin in the messages.
Parsed<PackedBits> pattern_of_json(const std::string& text, const std::string& where) {
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) {
    return ParseError{where +
                      " is no JSON text; set takes the outputs array that 'status --json' "
                      "prints, or the whole object"};
  }
  const nlohmann::json* outputs = &value;
  if (value.is_object()) {
    const auto found = value.find("outputs");
    if (found == value.end()) return ParseError{where + " holds a JSON object without \"outputs\""};
    outputs = &*found;
  }
  if (!outputs->is_array() || outputs->size() != static_cast<std::size_t>(kPoints)) {
    return ParseError{where + ": the outputs must be an array of twenty true or false, output 1 " +
                      "first, as 'status --json' prints them"};
  }
  PackedBits pattern{};
  for (int n = 1; n <= kPoints; ++n) {
    const nlohmann::json& on = (*outputs)[static_cast<std::size_t>(n - 1)];
    if (on.is_boolean()) {
      set_packed_bit(pattern, n, on.get<bool>());
    } else if (on.is_number_unsigned() && on.get<unsigned>() <= 1) {
      set_packed_bit(pattern, n, on.get<unsigned>() == 1);
    } else {
      return ParseError{where + ": output " + std::to_string(n) + " is " + on.dump() +
                        ", not true or false"};
    }
  }
  return pattern;
}

bool is_json_text(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string::npos && (text[first] == '[' || text[first] == '{');
}

std::optional<std::string> take(const Parsed<PackedBits>& pattern, Invocation& call) {
  if (const auto* error = std::get_if<ParseError>(&pattern)) return error->message;
  call.pattern = std::get<PackedBits>(pattern);
  return std::nullopt;
}

std::optional<std::string> parse(const CommandArguments& arguments, Invocation& call) {
  if (arguments.words.size() == 1 && arguments.words.front() == "-") {
    call.pattern_from_input = true;
    return std::nullopt;
  }
  std::string joined;
  for (const std::string& word : arguments.words) joined += (joined.empty() ? "" : " ") + word;
  if (is_json_text(joined)) return take(pattern_of_json(joined, "the argument"), call);
  return take(parse_pattern(arguments.words), call);
}

void steps(const Invocation& call, CommandRun& run) {
  run.send(SetOutputs{call.pattern});
}

// With "-" the pattern comes from standard input, read whole before the port is touched.
ExitStatus run(const Invocation& call, CommandContext& context) {
  if (!call.pattern_from_input) return run_on_module(call, context);
  std::string text;
  if (context.environment.input != nullptr) {
    text.assign(std::istreambuf_iterator<char>(*context.environment.input),
                std::istreambuf_iterator<char>());
  }
  Invocation from_input = call;
  const std::optional<std::string> error =
      text.find_first_not_of(" \t\r\n") == std::string::npos
          ? std::optional<std::string>(
                "standard input is empty; set - takes the outputs array "
                "that 'status --json' prints, or the whole object")
          : take(pattern_of_json(text, "standard input"), from_input);
  if (error) {
    context.messages.failure(FailureKind::Usage, *error);
    return kUsage;
  }
  return run_on_module(from_input, context);
}

}  // namespace

const Command kSet{
    .id = CommandName::Set,
    .name = "set",
    .synopsis = "set PATTERN",
    .summary = "set all 20 outputs (twenty 0/1, a list, none, JSON or -)",
    .help =
        "Usage: kelvra-ctl set PATTERN [OPTIONS]\n"
        "\n"
        "Set all 20 outputs at once and print the state the module reports. PATTERN is\n"
        "twenty 0/1 digits, output 1 first, with blanks or _ allowed between them\n"
        "(10100_00000_00000_00001), or the list of outputs to be on (1,3,5-8), or none;\n"
        "or the \"outputs\" array that 'status --json' prints, or that whole object; or -\n"
        "to read that array or object from standard input, so that a state saved with\n"
        "'status --json > saved.json' comes back with 'set - < saved.json'.\n",
    .options = {},
    .parse = parse,
    .run = run,
    .steps = steps,
};

}  // namespace kelvra::ctl::commands
