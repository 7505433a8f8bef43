#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

struct mosquitto;

namespace kelvra::mqtt {

// Something libmosquitto refused; the message says what and why.
class MqttError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One libmosquitto client with its own network thread, which also reconnects with back-off (its
// own loop, so that every failed attempt is seen), and runs the handlers: whatever they touch
// must be safe to reach from two threads.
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
    // Why an attempt to reach the broker failed ("Connection refused"): the first failure after a
    // start or a connection, a reason that changed, and otherwise at most once a minute.
    std::function<void(std::string_view reason)> out_of_reach;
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
  void run_network();
  // Reports a failed attempt (its result code, errno for MOSQ_ERR_ERRNO) as the handler wants it.
  void failed_attempt(int code, int error_number);
  bool stopping();

  Handlers handlers_;
  struct mosquitto* handle_ = nullptr;
  std::thread network_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::atomic<bool> accepted_ = false;
  std::string last_reason_;
  std::chrono::steady_clock::time_point last_report_;
};

}  // namespace kelvra::mqtt
