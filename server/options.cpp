#include "server/options.hpp"

#include "posix/option_table.hpp"
#include "posix/whole_number.hpp"
#include "server/kept_outputs.hpp"

namespace kelvra::server {

namespace {

constexpr std::string_view kUsageHead = R"(Usage: kelvrad [OPTION]... PORT
Holds the Kelvra module's port and serves the module to many programs at once: each client writes
the module's 14-byte command frames to the server's socket and gets the module's reply to each.
PORT is named as in the panel: COM6 or ttyUSB0 (a device under /dev), a path such as
/dev/serial/by-id/..., or tcp://HOST:PORT for a port that ser2net serves.

)";

constexpr std::string_view kUsageTail = R"(
Exit status: 0 after SIGTERM or SIGINT, 2 for a bad option, 3 when the port cannot be opened or
the socket cannot be made at the start. After a link failure the port is opened again every 500 ms.
)";

// What the options fill: the server's own and the bridge's, which go only with --mqtt.
struct Reading : Options {
  mqtt::BridgeOptions bridge;
};

// Whether an option means anything without --mqtt.
enum class Needs { Nothing, Mqtt, Modbus, Http };

using ServerOption = Option<Reading, Needs>;

// The option's value into an optional text setting of the server's own.
template <auto Setting>
std::optional<std::string> server_text(const GivenOption& given, Reading& into) {
  into.*Setting = given.value;
  return std::nullopt;
}

// The option's value into a text setting of the bridge.
template <auto Setting>
std::optional<std::string> bridge_text(const GivenOption& given, Reading& into) {
  into.bridge.*Setting = given.value;
  return std::nullopt;
}

const ServerOption kOptions[] = {
    {.name = "socket",
     .value = OptionValue::Required,
     .value_name = "PATH",
     .help = "listen at PATH; default /run/kelvra/NAME.sock, NAME the last part of PORT\n"
             "(the folder is $KELVRA_RUN_DIR when that is set)",
     .take = [](const GivenOption& given, Reading& into) -> std::optional<std::string> {
       into.socket = given.value;
       return std::nullopt;
     }},
    {.name = "group",
     .value = OptionValue::Required,
     .value_name = "GROUP",
     .help = "the socket's group (mode 0660); default the device's group",
     .take = [](const GivenOption& given, Reading& into) -> std::optional<std::string> {
       into.group = given.value;
       return std::nullopt;
     }},
    {.name = "listen",
     .value = OptionValue::Required,
     .value_name = "HOST:PORT",
     .help = "also serve on TCP (repeatable); clients are not authenticated there",
     .take = [](const GivenOption& given, Reading& into) -> std::optional<std::string> {
       into.listen.push_back(given.value);
       return std::nullopt;
     }},
    {.name = "poll",
     .value = OptionValue::Required,
     .value_name = "MS",
     .help = "ask for the module's status after MS ms without a command (0 to\n"
             "86400000; 0: as soon as the line is free); default 40",
     .take = [](const GivenOption& given, Reading& into) -> std::optional<std::string> {
       const std::optional<long long> ms = whole_number(given.value, 0, 86'400'000);
       if (!ms) {
         return "option '--poll': expected a whole number of ms from 0 to 86400000, got '" +
                given.value + "'";
       }
       into.poll = std::chrono::milliseconds(*ms);
       return std::nullopt;
     }},
    {.name = "mqtt",
     .value = OptionValue::Required,
     .value_name = "URL",
     .help = "also bridge the module to an MQTT broker: mqtt://HOST[:PORT] (default port\n"
             "1883) or mqtts://HOST[:PORT] (TLS, default port 8883)",
     .take = bridge_text<&mqtt::BridgeOptions::url>},
    {.name = "mqtt-cafile",
     .value = OptionValue::Required,
     .value_name = "FILE",
     .help = "the certificate authorities for an mqtts:// broker; default the system's",
     .scope = Needs::Mqtt,
     .take = bridge_text<&mqtt::BridgeOptions::cafile>},
    {.name = "mqtt-id",
     .value = OptionValue::Required,
     .value_name = "ID",
     .help = "the module's topics are kelvra/ID/...; default the port's name",
     .scope = Needs::Mqtt,
     .take = [](const GivenOption& given, Reading& into) -> std::optional<std::string> {
       into.bridge.id = given.value;
       return std::nullopt;
     }},
    {.name = "mqtt-user",
     .value = OptionValue::Required,
     .value_name = "USER",
     .help = "log in to the broker as USER, with the password from",
     .scope = Needs::Mqtt,
     .take = bridge_text<&mqtt::BridgeOptions::user>},
    {.name = "mqtt-password-file",
     .value = OptionValue::Required,
     .value_name = "FILE",
     .help = "(its first line; a password is never taken on the command line)",
     .scope = Needs::Mqtt,
     .take = bridge_text<&mqtt::BridgeOptions::password_file>},
    {.name = "mqtt-points",
     .value = OptionValue::Required,
     .value_name = "FILE",
     .help = "names for the points and the buttons' pulse time (output.3 = Bomba)",
     .scope = Needs::Mqtt,
     .take = bridge_text<&mqtt::BridgeOptions::points_file>},
    {.name = "discovery-prefix",
     .value = OptionValue::Required,
     .value_name = "P",
     .help = "Home Assistant's discovery prefix; default homeassistant",
     .scope = Needs::Mqtt,
     .take = bridge_text<&mqtt::BridgeOptions::discovery_prefix>},
    {.name = "no-discovery",
     .help = "publish no Home Assistant discovery configs",
     .scope = Needs::Mqtt,
     .take = [](const GivenOption&, Reading& into) -> std::optional<std::string> {
       into.bridge.discovery = false;
       return std::nullopt;
     }},
    {.name = "modbus",
     .value = OptionValue::Required,
     .value_name = "HOST:PORT",
     .help = "also serve Modbus TCP (repeatable; 502 is the usual port); clients are not\n"
             "authenticated there",
     .take = [](const GivenOption& given, Reading& into) -> std::optional<std::string> {
       into.modbus.push_back(given.value);
       return std::nullopt;
     }},
    {.name = "modbus-unit",
     .value = OptionValue::Required,
     .value_name = "N",
     .help = "answer Modbus unit id N alone (0 to 255); default every unit id",
     .scope = Needs::Modbus,
     .take = [](const GivenOption& given, Reading& into) -> std::optional<std::string> {
       const std::optional<long long> unit = whole_number(given.value, 0, 255);
       if (!unit) {
         return "option '--modbus-unit': expected a unit id from 0 to 255, got '" + given.value +
                "'";
       }
       into.modbus_unit = static_cast<int>(*unit);
       return std::nullopt;
     }},
    {.name = "modbus-idle",
     .value = OptionValue::Required,
     .value_name = "S",
     .help = "close a Modbus client after S seconds without a request (1 to 86400);\n"
             "default 60",
     .scope = Needs::Modbus,
     .take = [](const GivenOption& given, Reading& into) -> std::optional<std::string> {
       const std::optional<long long> seconds = whole_number(given.value, 1, 86'400);
       if (!seconds) {
         return "option '--modbus-idle': expected a whole number of seconds from 1 to 86400, "
                "got '" +
                given.value + "'";
       }
       into.modbus_idle = std::chrono::seconds(*seconds);
       return std::nullopt;
     }},
    {.name = "history",
     .value = OptionValue::Required,
     .value_name = "PATH",
     .help = "keep every change in the SQLite file PATH, or 'off'; default NAME.db in\n"
             "the state folder, as for --state-file",
     .take = [](const GivenOption& given, Reading& into) -> std::optional<std::string> {
       into.history = given.value;
       return std::nullopt;
     }},
    {.name = "history-days",
     .value = OptionValue::Required,
     .value_name = "DAYS",
     .help = "keep the history's changes for DAYS days (1 to 36600); default 30",
     .take = [](const GivenOption& given, Reading& into) -> std::optional<std::string> {
       const std::optional<long long> days = whole_number(given.value, 1, 36'600);
       if (!days) {
         return "option '--history-days': expected a whole number of days from 1 to 36600, got '" +
                given.value + "'";
       }
       into.history_days = static_cast<int>(*days);
       return std::nullopt;
     }},
    {.name = "config",
     .value = OptionValue::Required,
     .value_name = "PATH",
     .help = "the plant file: the points' names, the outputs' policies and interlocks;\n"
             "default /etc/kelvra/NAME.conf when it exists (the folder is\n"
             "$KELVRA_CONFIG_DIR when that is set)",
     .take = [](const GivenOption& given, Reading& into) -> std::optional<std::string> {
       into.config = given.value;
       return std::nullopt;
     }},
    {.name = "state-file",
     .value = OptionValue::Required,
     .value_name = "PATH",
     .help = "keep the outputs the module confirms in PATH; default NAME.state in\n"
             "$STATE_DIRECTORY, else $KELVRA_STATE_DIR, else /var/lib/kelvra",
     .take = [](const GivenOption& given, Reading& into) -> std::optional<std::string> {
       into.state_file = given.value;
       return std::nullopt;
     }},
    {.name = "forget",
     .help = "discard the kept state at start (a cold start)",
     .take = set_flag<&Options::forget>},
    {.name = "http",
     .value = OptionValue::Required,
     .value_name = "HOST:PORT",
     .help = "also serve the module's page, a REST API and metrics over HTTP",
     .take = server_text<&Options::http>},
    {.name = "http-token-file",
     .value = OptionValue::Required,
     .value_name = "FILE",
     .help = "a change over HTTP needs the token of FILE's first line (Authorization:\n"
             "Bearer TOKEN); needed for an address other machines can reach",
     .scope = Needs::Http,
     .take = server_text<&Options::http_token_file>},
    {.name = "http-cert",
     .value = OptionValue::Required,
     .value_name = "FILE",
     .help = "speak HTTPS with the PEM certificate (chain) of FILE and the key of",
     .scope = Needs::Http,
     .take = server_text<&Options::http_cert>},
    {.name = "http-key",
     .value = OptionValue::Required,
     .value_name = "FILE",
     .help = "(a PEM private key, readable by kelvrad alone)",
     .scope = Needs::Http,
     .take = server_text<&Options::http_key>},
    {.name = "http-root",
     .value = OptionValue::Required,
     .value_name = "DIR",
     .help = "serve the page's files from DIR; default the installed page",
     .scope = Needs::Http,
     .take = server_text<&Options::http_root>},
    {.name = "verbose",
     .letter = 'v',
     .help = "log every exchange on standard error",
     .take = set_flag<&Options::verbose>},
    {.name = "help", .letter = 'h', .help = "print this text", .take = set_flag<&Options::help>},
    {.name = "version", .help = "print the version", .take = set_flag<&Options::version>},
};

OptionError refusal(const OptionFailure& failure) {
  switch (failure.fault) {
    case OptionFault::Unknown:
      if (failure.spelled == "--mqtt-password") {
        return OptionError{
            "option '--mqtt-password' is not taken: every user could read it in the "
            "process list; put the password in a file for '--mqtt-password-file'"};
      }
      return OptionError{"unknown option '" + failure.spelled + "'"};
    case OptionFault::NeedsValue:
      return OptionError{"option '" + failure.spelled + "' needs a value"};
    case OptionFault::TakesNoValue:
      break;
  }
  return OptionError{"option '" + failure.spelled + "' takes no value"};
}

}  // namespace

std::variant<Options, OptionError> parse_options(std::span<const std::string_view> args) {
  const std::span<const ServerOption> table(kOptions);
  CommandLineReader reader(args, finder_of(table), false);
  Reading reading;
  std::optional<std::string> first_bridge_option;  // given without --mqtt, it is at fault
  std::optional<std::string> first_modbus_option;  // given without --modbus, it is at fault
  std::optional<std::string> first_http_option;    // given without --http, it is at fault
  std::vector<std::string> operands;
  while (const auto item = reader.next()) {
    if (const auto* failure = std::get_if<OptionFailure>(&*item)) return refusal(*failure);
    if (const auto* operand = std::get_if<Operand>(&*item)) {
      operands.push_back(operand->text);
      continue;
    }
    const GivenOption& given = std::get<GivenOption>(*item);
    const ServerOption& option = *row_named(table, given.name);
    if (option.value == OptionValue::Required && given.value.empty()) {
      return OptionError{"option '" + given.spelled + "' is empty"};
    }
    if (option.scope == Needs::Mqtt && !first_bridge_option) first_bridge_option = given.spelled;
    if (option.scope == Needs::Modbus && !first_modbus_option) first_modbus_option = given.spelled;
    if (option.scope == Needs::Http && !first_http_option) first_http_option = given.spelled;
    if (auto error = option.take(given, reading)) return OptionError{std::move(*error)};
  }
  Options& options = reading;
  if (options.help || options.version) return options;
  if (!reading.bridge.url.empty()) {
    options.mqtt = reading.bridge;
  } else if (first_bridge_option) {
    return OptionError{"option '" + *first_bridge_option + "' needs '--mqtt URL'"};
  }
  if (options.modbus.empty() && first_modbus_option) {
    return OptionError{"option '" + *first_modbus_option + "' needs '--modbus HOST:PORT'"};
  }
  if (!options.http && first_http_option) {
    return OptionError{"option '" + *first_http_option + "' needs '--http HOST:PORT'"};
  }
  if (options.http_cert.has_value() != options.http_key.has_value()) {
    return OptionError{options.http_cert ? "option '--http-cert' needs '--http-key FILE'"
                                         : "option '--http-key' needs '--http-cert FILE'"};
  }
  if (operands.empty()) return OptionError{"no PORT given"};
  if (operands.size() > 1)
    return OptionError{"one PORT only; '" + operands[1] + "' is one too many"};
  options.port = operands[0];
  return options;
}

std::string module_name(std::string_view port) {
  return std::string(port.substr(port.find_last_of('/') + 1));
}

std::optional<std::string> history_path(const Options& options) {
  if (options.history == "off") return std::nullopt;
  if (options.history) return options.history;
  return state_folder() + "/" + module_name(options.port) + ".db";
}

std::string_view usage_text() {
  static const std::string text =
      std::string(kUsageHead) +
      options_help(std::span<const ServerOption>(kOptions), {.column = 21},
                   [](const ServerOption&) { return true; }) +
      std::string(kUsageTail);
  return text;
}

}  // namespace kelvra::server
