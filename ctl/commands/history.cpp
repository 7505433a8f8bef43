#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ctl/command_support.hpp"
#include "ctl/commands/commands.hpp"
#include "ctl/control_request.hpp"
#include "ctl/messages.hpp"
#include "notation/time_text.hpp"

namespace kelvra::ctl::commands {

namespace {

std::optional<std::string> take_time(const GivenOption& given, std::optional<std::int64_t>& into) {
  const Parsed<std::int64_t> parsed = parse_time(given.value, now_ms(), given.spelled);
  if (const auto* error = std::get_if<ParseError>(&parsed)) return error->message;
  into = std::get<std::int64_t>(parsed);
  return std::nullopt;
}

constexpr CommandOption kOptions[] = {
    {.name = "since",
     .value = OptionValue::Required,
     .value_name = "TIME",
     .help = "from TIME on (default: the oldest kept)",
     .take =
         [](const GivenOption& given, CommandOptionTarget& into) {
           return take_time(given, into.call.history_since_ms);
         }},
    {.name = "until",
     .value = OptionValue::Required,
     .value_name = "TIME",
     .help = "up to TIME, not included (default: now)",
     .take =
         [](const GivenOption& given, CommandOptionTarget& into) {
           return take_time(given, into.call.history_until_ms);
         }},
    {.name = "point",
     .value = OptionValue::Required,
     .value_name = "P",
     .help = "only in1 to in20, out1 to out20, link, silent or kelvrad",
     .take = [](const GivenOption& given, CommandOptionTarget& into) -> std::optional<std::string> {
       if (!is_history_point(given.value)) {
         return given.spelled + " wants " + std::string(kHistoryPoints) + ", not '" + given.value +
                "'";
       }
       into.call.history_point = given.value;
       return std::nullopt;
     }},
    {.name = "csv",
     .help = "print comma-separated values with a header line",
     .take = [](const GivenOption&, CommandOptionTarget& into) -> std::optional<std::string> {
       into.call.csv = true;
       return std::nullopt;
     }},
};

std::optional<std::string> parse(const CommandArguments& arguments, Invocation& call) {
  if (call.csv && call.json) return "--csv and --json exclude each other";
  return no_arguments(arguments, call);
}

// The value as a word: "on", "up", "silent", "started".
std::string value_word(const std::string& point, int value) {
  if (point == "link") return value ? "up" : "down";
  if (point == "silent") return value ? "silent" : "answering";
  if (point == "kelvrad") return value ? "started" : "ended";
  return value ? "on" : "off";
}

std::string source_words(const nlohmann::json& event) {
  std::string source = event.value("source", "");
  if (event.contains("pid")) source += " (pid " + std::to_string(event["pid"].get<long>()) + ")";
  return source;
}

std::chrono::system_clock::time_point event_time(const nlohmann::json& event) {
  return std::chrono::system_clock::time_point(
      std::chrono::milliseconds(event.value("time_ms", std::int64_t{0})));
}

std::string event_line(const Invocation& call, const std::string& port,
                       const nlohmann::json& event) {
  const std::string point = event.value("point", "");
  const int value = event.value("value", 0);
  if (call.json) {
    JsonObject fields{{"point", point}, {"value", value}};
    if (event.contains("old")) fields["old"] = event["old"];
    fields["source"] = event.value("source", "");
    if (event.contains("pid")) fields["pid"] = event["pid"];
    return json_text({port, event_time(event), call.pretty}, fields);
  }
  if (call.csv) {
    const std::string old = event.contains("old") ? std::to_string(event["old"].get<int>()) : "";
    const std::string pid = event.contains("pid") ? std::to_string(event["pid"].get<long>()) : "";
    return timestamp(event_time(event)) + "," + point + "," + std::to_string(value) + "," + old +
           "," + event.value("source", "") + "," + pid + "\n";
  }
  char columns[32];
  std::snprintf(columns, sizeof columns, "  %-8s %-10s ", point.c_str(),
                value_word(point, value).c_str());
  return timestamp(event_time(event)) + columns + source_words(event) + "\n";
}

ExitStatus run(const Invocation& call, CommandContext& context) {
  const auto chosen = choose_call_port(call, context);
  if (const auto* status = std::get_if<ExitStatus>(&chosen)) return *status;
  const PortChoice& choice = std::get<PortChoice>(chosen);

  nlohmann::json request{{"request", "history"}};
  if (call.history_since_ms) request["since"] = *call.history_since_ms;
  if (call.history_until_ms) request["until"] = *call.history_until_ms;
  if (call.history_point) request["point"] = *call.history_point;
  if (call.csv && !call.quiet && !context.results.print("time,point,value,old,source,pid\n")) {
    return kDone;
  }
  // Page after page as kelvrad gives them, each printed before the next is asked for.
  for (;;) {
    std::string failure;
    const std::optional<nlohmann::json> reply = control_request(choice.open_name, request, failure);
    if (!reply) {
      context.messages.failure(FailureKind::NoDevice,
                               failure + "; the history is kept by the port's server (kelvrad)");
      return kCannotOpen;
    }
    if (reply->contains("error")) {
      context.messages.failure(FailureKind::NoDevice, reply->value("error", ""));
      return kCannotOpen;
    }
    for (const nlohmann::json& event : reply->value("events", nlohmann::json::array())) {
      if (!call.quiet && !context.results.print(event_line(call, choice.shown_name, event))) {
        return kDone;
      }
    }
    if (!reply->contains("next") || context.stop.requested()) return kDone;
    request["after"] = (*reply)["next"];
  }
}

}  // namespace

const Command kHistory{
    .id = CommandName::History,
    .name = "history",
    .synopsis = "history [--since TIME]",
    .summary = "print the changes the port's server (kelvrad) has kept",
    .help =
        "Usage: kelvra-ctl history [--since TIME] [--until TIME] [--point P] [--csv]\n"
        "                          [OPTIONS]\n"
        "\n"
        "Print what the port's server (kelvrad) has kept of the module's past, oldest\n"
        "first: each change of an input or output with its time and who made it (the\n"
        "module, a client with its pid, mqtt, modbus, web, policy), the link going down\n"
        "and up, and kelvrad's start and end. With --json one JSON object per line.\n"
        "TIME is ISO 8601 (2027-01-02, 2027-01-02T13:05:30, 2027-01-02 13:05+01:00;\n"
        "local time unless a zone is given) or relative: -90s, -10m, -1h, -2d, -1w.\n",
    .options = kOptions,
    .parse = parse,
    .run = run,
    .steps = nullptr,
    .port_use = PortUse::Names,
};

}  // namespace kelvra::ctl::commands
