#include "mqtt/bridge_options.hpp"

namespace kelvra::mqtt {

namespace {

// Wildcards cannot appear in a topic that is published to. Inner slashes are fine: "home/ha"
// passes, "/home" does not.
bool valid_topic_level(std::string_view prefix) {
  return !prefix.empty() && !prefix.starts_with('/') && !prefix.ends_with('/') &&
         prefix.find_first_of("+#") == std::string_view::npos;
}

}  // namespace

Parsed<BridgeSettings> make_bridge_settings(const BridgeOptions& options,
                                            const std::string& port_name,
                                            const std::string& version) {
  BridgeSettings settings;
  const Parsed<BrokerAddress> broker = parse_broker_address(options.url);
  if (const auto* error = std::get_if<ParseError>(&broker)) {
    return ParseError{"option '--mqtt': " + error->message};
  }
  settings.broker = std::get<BrokerAddress>(broker);
  if (!options.cafile.empty() && !settings.broker.tls) {
    return ParseError{"option '--mqtt-cafile' is for an mqtts:// broker"};
  }
  settings.cafile = options.cafile;

  const std::string id = options.id.value_or(bridge_id_for_port(port_name));
  if (!valid_bridge_id(id)) {
    return ParseError{"option '--mqtt-id': '" + id +
                      "' is not 1 to 64 letters, digits, '_' or '-'"};
  }
  settings.device = {id, version, std::nullopt};

  if (options.user.empty() != options.password_file.empty()) {
    return ParseError{"options '--mqtt-user' and '--mqtt-password-file' go together"};
  }
  if (!options.user.empty()) {
    const Parsed<std::string> password = read_password_file(options.password_file);
    if (const auto* error = std::get_if<ParseError>(&password)) {
      return ParseError{"option '--mqtt-password-file': " + error->message};
    }
    settings.user = options.user;
    settings.password = std::get<std::string>(password);
  }

  if (!valid_topic_level(options.discovery_prefix)) {
    return ParseError{"option '--discovery-prefix': '" + options.discovery_prefix +
                      "' is not a topic without '+', '#' or an outer '/'"};
  }
  settings.discovery_prefix = options.discovery_prefix;
  settings.discovery = options.discovery;

  if (!options.points_file.empty()) {
    const Parsed<PointConfig> points = read_point_config(options.points_file);
    if (const auto* error = std::get_if<ParseError>(&points)) {
      return ParseError{"option '--mqtt-points': " + error->message};
    }
    settings.points = std::get<PointConfig>(points);
  }
  return settings;
}

}  // namespace kelvra::mqtt
