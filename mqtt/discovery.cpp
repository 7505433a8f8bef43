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

nlohmann::json entity(const std::string& name, const std::string& unique_id, const Topics& topics,
                      const nlohmann::json& device) {
  return {{"name", name},
          {"unique_id", unique_id},
          {"availability_topic", topics.availability()},
          {"payload_available", "online"},
          {"payload_not_available", "offline"},
          {"device", device}};
}

// A name that is not UTF-8 (a point file written in Latin-1, say) gets U+FFFD in its place rather
// than stopping the bridge.
std::string dumped(const nlohmann::json& config) {
  return config.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

bool valid_bridge_id(std::string_view id) {
  return !id.empty() && id.size() <= kLongestId && std::all_of(id.begin(), id.end(), id_character);
}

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
  const auto config_topic = [&](std::string_view component, const std::string& object) {
    return discovery_prefix + "/" + std::string(component) + "/" + node + "/" + object + "/config";
  };
  const std::string pulse_ms = std::to_string(points.pulse.milliseconds());

  std::vector<RetainedMessage> configs;
  for (int n = 1; n <= kPoints; ++n) {
    const std::string object = "output_" + std::to_string(n);
    nlohmann::json config = entity(points.output(n), node + "_" + object, topics, device_block);
    config["state_topic"] = topics.output(n);
    config["command_topic"] = topics.output_set(n);
    config["payload_on"] = "ON";
    config["payload_off"] = "OFF";
    configs.push_back({config_topic("switch", object), dumped(config)});
  }
  for (int n = 1; n <= kPoints; ++n) {
    const std::string object = "input_" + std::to_string(n);
    nlohmann::json config = entity(points.input(n), node + "_" + object, topics, device_block);
    config["state_topic"] = topics.input(n);
    config["payload_on"] = "ON";
    config["payload_off"] = "OFF";
    configs.push_back({config_topic("binary_sensor", object), dumped(config)});
  }
  for (int n = 1; n <= kPoints; ++n) {
    const std::string object = "pulse_" + std::to_string(n);
    nlohmann::json config = entity(points.output(n) + " (pulso " + pulse_ms + " ms)",
                                   node + "_" + object, topics, device_block);
    config["command_topic"] = topics.output_pulse(n);
    config["payload_press"] = pulse_ms;
    configs.push_back({config_topic("button", object), dumped(config)});
  }
  return configs;
}

}  // namespace kelvra::mqtt
