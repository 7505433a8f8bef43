/*
 * Builds the retained messages that announce the module's points to Home Assistant, and makes and
 * checks the bridge id used in topics. Each point gets a switch, a binary sensor and a button.
 * They share one device block and one availability topic, so they appear as one device and become
 * unavailable together. The state and command topics come from Topics, which the bridge also
 * publishes with, so the two agree.
 */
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
  const nlohmann::json device_block = {{"identifiers", {node}},
                                       {"name", "Kelvra " + device.id},
                                       {"manufacturer", "Kelvra"},
                                       {"model", "Digital I/O module on " + device.port},
                                       {"sw_version", device.version}};
  // The same text serves in the button's name and as its payload, so a press sends a time that
  // output/N/pulse can parse.
  const std::string pulse_ms = std::to_string(points.pulse.milliseconds());

  std::vector<RetainedMessage> configs;
  // One entity: `object` names it within the device, `extra` holds its topics and payloads.
  const auto add = [&](std::string_view component, const std::string& object,
                       const std::string& name, const nlohmann::json& extra) {
    nlohmann::json config = {{"name", name},
                             {"unique_id", node + "_" + object},
                             {"availability_topic", topics.availability()},
                             {"payload_available", "online"},
                             {"payload_not_available", "offline"},
                             {"device", device_block}};
    // Keys in `extra` would replace shared ones of the same name.
    config.update(extra);
    configs.push_back(
        {discovery_prefix + "/" + std::string(component) + "/" + node + "/" + object + "/config",
         dumped(config)});
  };
  for (int n = 1; n <= kPoints; ++n) {
    const std::string number = std::to_string(n);
    add("switch", "output_" + number, points.output(n),
        {{"state_topic", topics.output(n)},
         {"command_topic", topics.output_set(n)},
         {"payload_on", "ON"},
         {"payload_off", "OFF"}});
    add("binary_sensor", "input_" + number, points.input(n),
        {{"state_topic", topics.input(n)}, {"payload_on", "ON"}, {"payload_off", "OFF"}});
    // The button acts on the same output as the switch and takes its name; it has no state topic,
    // as a press leaves nothing to show.
    add("button", "pulse_" + number, points.output(n) + " (pulso " + pulse_ms + " ms)",
        {{"command_topic", topics.output_pulse(n)}, {"payload_press", pulse_ms}});
  }
  return configs;
}

}  // namespace kelvra::mqtt
