/*
 * Turns the command line into Options or a single error message. parse_options() goes over the
 * arguments once: switches are settled on the spot, operands are collected, and an option with a
 * value takes it from behind '=' or from the next argument. What depends on the whole line, such
 * as the number of PORTs or bridge options without --mqtt, is checked after that pass. The first
 * error found ends the parsing.
 */
#include "server/options.hpp"

#include <charconv>

namespace kelvra::server {

namespace {

// The numbers in this text are written out by hand: the range of --poll stands again in
// parse_options() and its message, and the 500 ms and the exit statuses in main.cpp. A change in
// one place must be made in the other.
constexpr std::string_view kUsage = R"(Usage: kelvrad [OPTION]... PORT
Holds the Kelvra module's port and serves the module to many programs at once: each client writes
the module's 14-byte command frames to the server's socket and gets the module's reply to each.
PORT is named as in the panel: COM6 or ttyUSB0 (a device under /dev), a path such as
/dev/serial/by-id/..., or tcp://HOST:PORT for a port that ser2net serves.

  --socket PATH      listen at PATH; default /run/kelvra/NAME.sock, NAME the last part of PORT
                     (the folder is $KELVRA_RUN_DIR when that is set)
  --group GROUP      the socket's group (mode 0660); default the device's group
  --listen HOST:PORT also serve on TCP (repeatable); clients are not authenticated there
  --poll MS          ask for the module's status after MS ms without a command (10 to
                     86400000); default 250
  --mqtt URL         also bridge the module to an MQTT broker: mqtt://HOST[:PORT] (default port
                     1883) or mqtts://HOST[:PORT] (TLS, default port 8883)
  --mqtt-cafile FILE the certificate authorities for an mqtts:// broker; default the system's
  --mqtt-id ID       the module's topics are kelvra/ID/...; default the port's name
  --mqtt-user USER   log in to the broker as USER, with the password from
  --mqtt-password-file FILE  (its first line; a password is never taken on the command line)
  --mqtt-points FILE names for the points and the buttons' pulse time (output.3 = Bomba)
  --discovery-prefix P  Home Assistant's discovery prefix; default homeassistant
  --no-discovery     publish no Home Assistant discovery configs
  -v, --verbose      log every exchange on standard error
  -h, --help         print this text
  --version          print the version

Exit status: 0 after SIGTERM or SIGINT, 2 for a bad option, 3 when the port cannot be opened or
the socket cannot be made at the start. After a link failure the port is opened again every 500 ms.
)";

// Both bounds are included, and the number must fill the whole text: "250ms" stops at the m and is
// refused. So are "+250" and " 250", since from_chars takes neither a plus sign nor leading space,
// and a number too large for long long, which it reports as an error.
std::optional<long long> whole_number(std::string_view text, long long low, long long high) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// Where the bridge's option `option` with a value goes; nothing when it is not one of them.
std::string* mqtt_value(mqtt::BridgeOptions& mqtt, std::string_view option) {
  // The pointer leads into the caller's mqtt, so one table serves both to recognise an option and
  // to store its value. --mqtt-id is not in it and has its own branch in parse_options().
  if (option == "--mqtt") return &mqtt.url;
  if (option == "--mqtt-cafile") return &mqtt.cafile;
  if (option == "--mqtt-user") return &mqtt.user;
  if (option == "--mqtt-password-file") return &mqtt.password_file;
  if (option == "--mqtt-points") return &mqtt.points_file;
  if (option == "--discovery-prefix") return &mqtt.discovery_prefix;
  return nullptr;
}

}  // namespace

std::variant<Options, OptionError> parse_options(std::span<const std::string_view> args) {
  Options options;
  mqtt::BridgeOptions mqtt;
  // Gathered rather than refused at once, since --mqtt may still follow later on the line.
  std::vector<std::string_view> mqtt_only;  // the bridge's options other than --mqtt, as given
  std::vector<std::string_view> operands;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view option = args[i];
    if (option == "--") {
      // Everything after "--" is an operand, so a PORT that begins with a dash can be given; the +
      // 1 skips the "--" itself.
      operands.insert(operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                      args.end());
      break;
    }
    if (option == "-v" || option == "--verbose") {
      options.verbose = true;
      continue;
    }
    if (option == "-h" || option == "--help") {
      options.help = true;
      continue;
    }
    if (option == "--version") {
      options.version = true;
      continue;
    }
    if (option == "--no-discovery") {
      mqtt.discovery = false;
      mqtt_only.push_back(option);
      continue;
    }
    // A lone "-" counts as an operand, not as an option.
    if (!option.starts_with("-") || option == "-") {
      operands.push_back(option);
      continue;
    }

    std::optional<std::string_view> value;
    // Only long options are split, at the first '=': "--poll=500" gives "--poll" and "500", and a
    // value may hold further '=' signs. A switch with a value, such as "--verbose=1", has missed
    // the exact comparisons above and ends as an unknown option.
    if (const auto equals = option.find('='); option.starts_with("--") && equals != option.npos) {
      value = option.substr(equals + 1);
      option = option.substr(0, equals);
    }
    // Tested after the split, so that the form with '=' is caught too, and the message does not
    // repeat the password.
    if (option == "--mqtt-password") {
      return OptionError{
          "option '--mqtt-password' is not taken: every user could read it in the "
          "process list; put the password in a file for '--mqtt-password-file'"};
    }
    // This list must agree with the branches below, where the last one treats whatever is left as
    // --poll. A new option with a value needs a name here and a branch there, or its value would
    // be read as the poll time.
    if (option != "--socket" && option != "--group" && option != "--listen" && option != "--poll" &&
        option != "--mqtt-id" && !mqtt_value(mqtt, option)) {
      return OptionError{"unknown option '" + std::string(option) + "'"};
    }
    if (!value) {
      if (i + 1 == args.size()) {
        return OptionError{"option '" + std::string(option) + "' needs a value"};
      }
      // The next argument is taken as it stands, even with a dash in front: "--socket --verbose"
      // asks for a socket named "--verbose". Moving i keeps the loop from reading it again as an
      // option.
      value = args[++i];
    }
    // Because no empty value passes, an empty mqtt.url after the loop means that --mqtt was not
    // given.
    if (value->empty()) return OptionError{"option '" + std::string(option) + "' is empty"};

    // For an option given twice the last value counts, except --listen, which adds an address each
    // time.
    if (std::string* field = mqtt_value(mqtt, option)) {
      *field = std::string(*value);
      if (option != "--mqtt") mqtt_only.push_back(option);
    } else if (option == "--mqtt-id") {
      mqtt.id = std::string(*value);
      mqtt_only.push_back(option);
    } else if (option == "--socket") {
      options.socket = std::string(*value);
    } else if (option == "--group") {
      options.group = std::string(*value);
    } else if (option == "--listen") {
      options.listen.emplace_back(*value);
    } else {
      const auto ms = whole_number(*value, 10, 86'400'000);
      if (!ms) {
        return OptionError{
            "option '--poll': expected a whole number of ms from 10 to 86400000, got '" +
            std::string(*value) + "'"};
      }
      options.poll = std::chrono::milliseconds(*ms);
    }
  }
  // Help and version need neither a PORT nor --mqtt, so they return before those checks. An error
  // met during the pass still wins: "--help --poll=5" is refused, as 5 is below 10.
  if (options.help || options.version) return options;
  if (!mqtt.url.empty()) {
    // Set only when there is a URL, so its presence alone tells serve() to build the bridge.
    options.mqtt = mqtt;
  } else if (!mqtt_only.empty()) {
    // Names the first such option in the order given.
    return OptionError{"option '" + std::string(mqtt_only.front()) + "' needs '--mqtt URL'"};
  }
  if (operands.empty()) return OptionError{"no PORT given"};
  if (operands.size() > 1) {
    return OptionError{"one PORT only; '" + std::string(operands[1]) + "' is one too many"};
  }
  options.port = std::string(operands[0]);
  return options;
}

std::string_view usage_text() {
  return kUsage;
}

}  // namespace kelvra::server
