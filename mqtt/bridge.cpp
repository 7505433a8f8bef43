#include "mqtt/bridge.hpp"

#include <cerrno>
#include <system_error>
#include <utility>

#include "mqtt/commands.hpp"

namespace kelvra::mqtt {

namespace {

constexpr int kStateQos = 1;
// Commands at most once: a pulse delivered twice would pulse twice.
constexpr int kCommandQos = 0;

const char* on_off(bool on) {
  return on ? "ON" : "OFF";
}

}  // namespace

MqttBridge::MqttBridge(BridgeSettings settings, CommandSink sink, StateWanted wanted, Log log)
    : settings_(std::move(settings)),
      topics_(settings_.device.id),
      discovery_(settings_.discovery ? discovery_configs(settings_.discovery_prefix,
                                                         settings_.device, settings_.points)
                                     : std::vector<RetainedMessage>{}),
      sink_(std::move(sink)),
      wanted_(std::move(wanted)),
      log_(std::move(log)) {
  MosquittoClient::Handlers handlers;
  handlers.connected = [this](int code) { connected(code); };
  handlers.disconnected = [this](int code) { disconnected(code); };
  handlers.message = [this](std::string_view topic, std::string_view payload, bool retained) {
    message(topic, payload, retained);
  };
  handlers.error = [this](std::string_view text) { log_("MQTT: " + std::string(text)); };
  handlers.out_of_reach = [this](std::string_view reason) { out_of_reach(reason); };
  auto client = std::make_unique<MosquittoClient>("kelvra-" + settings_.device.id, handlers);
  client->set_will(topics_.availability(), "offline", kStateQos, true);
  if (!settings_.user.empty()) client->set_credentials(settings_.user, settings_.password);
  if (settings_.broker.tls) client->set_tls(settings_.cafile);
  {
    const std::lock_guard lock(mutex_);
    client_ = std::move(client);
  }
  client_->connect(settings_.broker.host, settings_.broker.port);
}

MqttBridge::~MqttBridge() {
  {
    // A clean disconnect makes the broker drop the will, so offline is published by hand. The lock
    // must end before the client is destroyed, or a handler waiting for it would keep the network
    // thread from ending.
    const std::lock_guard lock(mutex_);
    if (connected_) client_->publish(topics_.availability(), "offline", kStateQos, true);
    connected_ = false;
    stopping_ = true;
  }
  // Ends the network thread, after which no handler runs.
  client_.reset();
}

void MqttBridge::publish(const ModuleSnapshot& state, const StateChanges& changes) {
  const std::lock_guard lock(mutex_);
  if (!connected_) return;
  if (state.status) {
    for (int n = 1; n <= kPoints; ++n) {
      if (changes.output(n)) {
        client_->publish(topics_.output(n), on_off(state.status->Saidas[n] != 0), kStateQos, true);
      }
      if (changes.input(n)) {
        client_->publish(topics_.input(n), on_off(state.status->Entradas[n] != 0), kStateQos, true);
      }
    }
  }
  if (changes.known) {
    client_->publish(topics_.availability(), state.status ? "online" : "offline", kStateQos, true);
  }
}

bool MqttBridge::reachable() const {
  const std::lock_guard lock(mutex_);
  return connected_;
}

bool MqttBridge::home_assistant_offline() const {
  const std::lock_guard lock(mutex_);
  return home_assistant_offline_;
}

void MqttBridge::out_of_reach(std::string_view reason) {
  std::string line = "MQTT: cannot reach the broker " + settings_.broker.host + ":" +
                     std::to_string(settings_.broker.port) + ": " + std::string(reason);
  // What a sandbox without the network gives: no such socket, or a connection not permitted.
  if (reason == std::generic_category().message(EAFNOSUPPORT) ||
      reason == std::generic_category().message(EPERM)) {
    line += " (under systemd, the unit needs the network: see MQTT in kelvrad(8))";
  }
  log_(line + "; trying again");
}

void MqttBridge::connected(int code) {
  {
    const std::lock_guard lock(mutex_);
    if (stopping_ || !take_connection(code)) return;
  }
  wanted_();
}

bool MqttBridge::take_connection(int code) {
  if (code != 0) {
    if (code != last_refusal_) {
      log_("MQTT: the broker " + settings_.broker.host + ":" +
           std::to_string(settings_.broker.port) +
           " refused the connection: " + MosquittoClient::connack_text(code));
    }
    last_refusal_ = code;
    return false;
  }
  last_refusal_ = 0;
  connected_ = true;
  log_("MQTT: connected to " + settings_.broker.host + ":" + std::to_string(settings_.broker.port) +
       " as " + topics_.prefix());
  for (const char* command : {"output/+/set", "output/+/pulse", "outputs/set"}) {
    client_->subscribe(topics_.prefix() + command, kCommandQos);
  }
  if (settings_.discovery) client_->subscribe(settings_.discovery_prefix + "/status", kStateQos);
  publish_discovery();
  return true;
}

void MqttBridge::disconnected(int code) {
  const std::lock_guard lock(mutex_);
  // A failed retry finds connected_ already false, so one outage gives one log line.
  const bool was_connected = std::exchange(connected_, false);
  if (code != 0 && was_connected) {
    log_("MQTT: lost the broker (" + MosquittoClient::error_text(code) + "); reconnecting");
  }
}

void MqttBridge::message(std::string_view topic, std::string_view payload, bool retained) {
  if (settings_.discovery && topic == settings_.discovery_prefix + "/status") {
    if (payload == "online" || payload == "offline") {
      const std::lock_guard lock(mutex_);
      home_assistant_offline_ = payload == "offline";
    }
    // Home Assistant came back and forgot what it was told: tell it again. A retained "online"
    // comes with the subscription, right after everything was published.
    if (payload != "online" || retained) return;
    {
      const std::lock_guard lock(mutex_);
      if (!connected_) return;
      publish_discovery();
    }
    wanted_();
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    if (stopping_) return;
  }
  const Parsed<ModuleCommand> command =
      command_for_message(topics_.prefix(), topic, payload, retained);
  if (const auto* error = std::get_if<ParseError>(&command)) {
    log_("MQTT: " + printable(topic) + ": " + error->message + "; nothing sent");
    return;
  }
  sink_(std::get<ModuleCommand>(command), printable(topic));
}

void MqttBridge::publish_discovery() {
  for (const RetainedMessage& config : discovery_) {
    client_->publish(config.topic, config.payload, kStateQos, true);
  }
}

}  // namespace kelvra::mqtt
