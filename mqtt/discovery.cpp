#include "mqtt/discovery.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace kelvra::mqtt {

namespace {

constexpr std::size_t kLongestId = 64;

bool id_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// A name that is not UTF-8 (a point file written in Latin-1, say) gets U+FFFD in its place rather
// than stopping the bridge.
std::string dumped(const nlohmann::json& config) {
  // An indent of -1 keeps the JSON on one line, and the false leaves valid non-ASCII names
  // unescaped.
  return config.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string two_digits(int n) {
  return (n < 10 ? "0" : "") + std::to_string(n);
}

// An entity id's object part as Home Assistant takes it: lower-case letters, digits and '_'.
std::string entity_id_text(std::string text) {
  for (char& c : text) {
    c = c == '-' ? '_' : c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return text;
}

}  // namespace

// The id becomes a single topic level, so '/', '+' and '#' must not get in.
bool valid_bridge_id(std::string_view id) {
  return !id.empty() && id.size() <= kLongestId && std::all_of(id.begin(), id.end(), id_character);
}

// "/dev/ttyUSB0" gives "ttyUSB0", and "tty.usb" gives "tty_usb". The cut, the replacement and the
// fallback for an empty name make the result pass valid_bridge_id.
std::string bridge_id_for_port(std::string_view port_name) {
  const std::size_t slash = port_name.rfind('/');
  if (slash != std::string_view::npos) port_name.remove_prefix(slash + 1);
  std::string id(port_name.substr(0, kLongestId));
  std::replace_if(
      id.begin(), id.end(), [](char c) { return !id_character(c); }, '_');
  return id.empty() ? "module" : id;
}

std::vector<RetainedMessage> discovery_configs(const std::string& discovery_prefix,
                                               const DeviceFacts& device,
                                               const PointConfig& points) {
  const Topics topics(device.id);
  const std::string node = "kelvra_" + device.id;
  nlohmann::json device_block = {{"identifiers", {node}},
                                 {"name", "Kelvra " + device.id},
                                 {"manufacturer", "Kelvra"},
                                 {"model", "Digital I/O module"},
                                 {"sw_version", device.version}};
  if (device.serial_number) device_block["serial_number"] = *device.serial_number;
  const nlohmann::json origin = {{"name", "kelvrad"}, {"sw_version", device.version}};
  const std::string entity_stem = entity_id_text(node);
  const std::string pulse_ms = std::to_string(points.pulse.milliseconds());

  std::vector<RetainedMessage> configs;
  // One entity: `object` names it within the device, `extra` holds its topics and payloads. Its
  // entity id comes from the device's id and the point's number, never from its name, so that
  // automations keep working when a point is named anew.
  const auto add = [&](const std::string& component, const std::string& object, int n,
                       const std::string& name, const nlohmann::json& extra) {
    const std::string point = object + "_" + std::to_string(n);
    const std::string topic =
        discovery_prefix + "/" + component + "/" + node + "/" + point + "/config";
    if (name.empty()) {
      configs.push_back({topic, {}});
      return;
    }
    const std::string entity = entity_stem + "_" + object + "_" + two_digits(n);
    nlohmann::json config = {{"name", name},
                             {"unique_id", node + "_" + point},
                             {"object_id", entity},
                             {"default_entity_id", component + "." + entity},
                             {"availability_topic", topics.availability()},
                             {"payload_available", "online"},
                             {"payload_not_available", "offline"},
                             {"device", device_block},
                             {"origin", origin}};
    config.update(extra);
    configs.push_back({topic, dumped(config)});
  };
  for (int n = 1; n <= kPoints; ++n) {
    add("switch", "output", n, points.output(n),
        {{"state_topic", topics.output(n)},
         {"command_topic", topics.output_set(n)},
         {"payload_on", "ON"},
         {"payload_off", "OFF"}});
    add("binary_sensor", "input", n, points.input(n),
        {{"state_topic", topics.input(n)}, {"payload_on", "ON"}, {"payload_off", "OFF"}});
    add("button", "pulse", n,
        points.output(n).empty() ? std::string()
                                 : points.output(n) + " (pulso " + pulse_ms + " ms)",
        {{"command_topic", topics.output_pulse(n)}, {"payload_press", pulse_ms}});
  }
  return configs;
}

}  // namespace kelvra::mqtt
