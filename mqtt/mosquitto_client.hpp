#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

struct mosquitto;

namespace kelvra::mqtt {

// Something libmosquitto refused; the message says what and why.
class MqttError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One libmosquitto client with its own network thread. The library's reconnect with back-off runs
// there, and so do the handlers: whatever they touch must be safe to reach from two threads.
class MosquittoClient {
 public:
  struct Handlers {
    // The broker's answer to a connection: 0 accepted, else the refusal's code (connack_text).
    std::function<void(int code)> connected;
    // The connection ended; 0 when this side asked for it.
    std::function<void(int code)> disconnected;
    std::function<void(std::string_view topic, std::string_view payload, bool retained)> message;
    // What the library itself reports as an error, such as a certificate that fails its check.
    std::function<void(std::string_view text)> error;
  };

  // Throws MqttError when the library cannot make a client.
  MosquittoClient(const std::string& client_id, Handlers handlers);
  MosquittoClient(const MosquittoClient&) = delete;
  MosquittoClient& operator=(const MosquittoClient&) = delete;
  // Disconnects (the will is not sent then) and ends the network thread.
  ~MosquittoClient();

  // Before connect(). Each throws MqttError when the library refuses.
  void set_will(const std::string& topic, std::string_view payload, int qos, bool retain);
  void set_credentials(const std::string& user, const std::string& password);
  // Verifies the broker's certificate against the authorities in `cafile`, or the system's when
  // it is empty.
  void set_tls(const std::string& cafile);

  // Starts the network thread and the first connection, which goes on in the background: a
  // broker that is down now is tried again with back-off (1 s doubling to 4 s). Throws
  // MqttError when the thread cannot be started.
  void connect(const std::string& host, int port);

  // Queue a message or a subscription; false when there is no connection to take it.
  bool publish(const std::string& topic, std::string_view payload, int qos, bool retain);
  bool subscribe(const std::string& pattern, int qos);

  static std::string error_text(int code);
  static std::string connack_text(int code);

 private:
  void check(int code, std::string_view what);

  Handlers handlers_;
  struct mosquitto* handle_ = nullptr;
  bool loop_started_ = false;
};

}  // namespace kelvra::mqtt
