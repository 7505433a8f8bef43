#include "tests/mqtt/mqtt_observer.hpp"

namespace kelvra::mqtt::testing {

MqttObserver::MqttObserver(std::uint16_t port, const std::string& name)
    : client_(
          name + "-" + std::to_string(::getpid()),
          {.connected =
               [this](int code) {
                 if (code == 0) client_.subscribe("#", 1);
                 connections_.put(code);
               },
           .disconnected = nullptr,
           .message =
               [this](std::string_view topic, std::string_view payload, bool retained) {
                 received_.put({std::string(topic), std::string(payload), retained, Clock::now()});
               },
           .error = nullptr,
           .out_of_reach = nullptr}) {
  client_.connect("127.0.0.1", port);
}

bool MqttObserver::wait_connected(std::chrono::milliseconds timeout) {
  return connections_.wait_for([](int code) { return code == 0; }, timeout).has_value();
}

void MqttObserver::publish(const std::string& topic, const std::string& payload, bool retain) {
  client_.publish(topic, payload, 1, retain);
}

std::optional<Received> MqttObserver::wait_for(const std::string& topic,
                                               const std::optional<std::string>& payload,
                                               std::chrono::milliseconds timeout,
                                               std::size_t from) {
  return received_.wait_for(
      [&](const Received& message) {
        return message.topic == topic && (!payload || message.payload == *payload);
      },
      timeout, from);
}

}  // namespace kelvra::mqtt::testing
