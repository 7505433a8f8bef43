#include "mqtt/mosquitto_client.hpp"

#include <fcntl.h>
#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "posix/file_descriptor.hpp"

namespace kelvra::mqtt {

namespace {

constexpr int kKeepAliveSeconds = 30;
constexpr const char* kSystemAuthorities = "/etc/ssl/certs";
// Short enough that a broker that comes back is reached within 5 s; a connection attempt every
// 4 s costs a broker that is away nothing.
constexpr std::chrono::seconds kFirstRetry{1};
constexpr std::chrono::seconds kLongestRetry{4};
// How long the network thread waits for traffic at a time; a stop wakes it sooner.
constexpr int kLoopWaitMs = 1000;
constexpr std::chrono::minutes kSameReasonAgain{1};

// The library's global state, set up before the first client and torn down after the program's
// last static object that could hold one.
void library_needed() {
  // Built once, on first use; a static client finishes its constructor after this object does and
  // is therefore destroyed before it.
  static const struct Library {
    Library() { mosquitto_lib_init(); }
    ~Library() { mosquitto_lib_cleanup(); }
  } library;
}

MosquittoClient::Handlers& handlers_of(void* user) {
  return *static_cast<MosquittoClient::Handlers*>(user);
}

}  // namespace

MosquittoClient::MosquittoClient(const std::string& client_id, Handlers handlers)
    : handlers_(std::move(handlers)) {
  library_needed();
  handlers_.connected = [this, connected = std::move(handlers_.connected)](int code) {
    if (code == 0) accepted_ = true;
    if (connected) connected(code);
  };
  handle_ = mosquitto_new(client_id.c_str(), true, &handlers_);
  if (handle_ == nullptr) throw MqttError("cannot make an MQTT client for '" + client_id + "'");
  mosquitto_connect_callback_set(handle_, [](mosquitto*, void* user, int code) {
    if (handlers_of(user).connected) handlers_of(user).connected(code);
  });
  mosquitto_disconnect_callback_set(handle_, [](mosquitto*, void* user, int code) {
    if (handlers_of(user).disconnected) handlers_of(user).disconnected(code);
  });
  mosquitto_log_callback_set(handle_, [](mosquitto*, void* user, int level, const char* text) {
    if (level == MOSQ_LOG_ERR && handlers_of(user).error) handlers_of(user).error(text);
  });
  mosquitto_message_callback_set(
      handle_, [](mosquitto*, void* user, const mosquitto_message* message) {
        if (!handlers_of(user).message) return;
        const std::string_view payload(static_cast<const char*>(message->payload),
                                       static_cast<std::size_t>(message->payloadlen));
        handlers_of(user).message(message->topic, payload, message->retain);
      });
}

MosquittoClient::~MosquittoClient() {
  if (network_.joinable()) {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    // Wakes the thread's wait for traffic, as the disconnection is written to the library's own
    // wake-up pipe.
    mosquitto_disconnect(handle_);
    network_.join();
  }
  mosquitto_destroy(handle_);
}

bool MosquittoClient::stopping() {
  const std::lock_guard lock(mutex_);
  return stopping_;
}

void MosquittoClient::check(int code, std::string_view what) {
  if (code != MOSQ_ERR_SUCCESS) throw MqttError(std::string(what) + ": " + error_text(code));
}

void MosquittoClient::set_will(const std::string& topic, std::string_view payload, int qos,
                               bool retain) {
  check(mosquitto_will_set(handle_, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                           qos, retain),
        "cannot set the last will");
}

void MosquittoClient::set_credentials(const std::string& user, const std::string& password) {
  check(mosquitto_username_pw_set(handle_, user.c_str(), password.c_str()),
        "cannot set the MQTT user");
}

void MosquittoClient::set_tls(const std::string& cafile) {
  if (cafile.empty()) {
    check(mosquitto_tls_set(handle_, nullptr, kSystemAuthorities, nullptr, nullptr, nullptr),
          std::string("cannot use the system's certificate authorities in ") + kSystemAuthorities);
    return;
  }
  // The library tells a file it cannot open only as an invalid argument: the system's reason
  // says what to put right.
  const std::string what = "cannot use the certificate authority file '" + cafile + "'";
  if (const posix::FileDescriptor file(::open(cafile.c_str(), O_RDONLY | O_CLOEXEC)); !file) {
    throw MqttError(what + ": " + std::generic_category().message(errno));
  }
  check(mosquitto_tls_set(handle_, cafile.c_str(), nullptr, nullptr, nullptr, nullptr), what);
}

void MosquittoClient::connect(const std::string& host, int port) {
  // The library then only queues what other threads send, and wakes the network thread for it.
  check(mosquitto_threaded_set(handle_, true), "cannot share the MQTT client between threads");
  const int code = mosquitto_connect_async(handle_, host.c_str(), port, kKeepAliveSeconds);
  if (code == MOSQ_ERR_ERRNO || code == MOSQ_ERR_EAI) {
    failed_attempt(code, errno);
  } else {
    check(code, "cannot connect to the MQTT broker " + host);
  }
  try {
    network_ = std::thread([this] { run_network(); });
  } catch (const std::system_error& error) {
    throw MqttError(std::string("cannot start the MQTT network thread: ") + error.what());
  }
}

// Serves the connection until it fails, then tries again after 1 s, doubling up to 4 s, so that a
// broker that comes back is reached within 5 s.
void MosquittoClient::run_network() {
  auto delay = kFirstRetry;
  while (!stopping()) {
    const int code = mosquitto_loop(handle_, kLoopWaitMs, 1);
    if (code == MOSQ_ERR_SUCCESS) continue;
    const int error_number = errno;
    // A connection the broker accepted starts the back-off afresh; one it refused does not, so
    // that a wrong password is tried every 4 s. One that never came about is a failed attempt.
    if (accepted_.exchange(false)) {
      delay = kFirstRetry;
      last_reason_.clear();
    } else if (code == MOSQ_ERR_ERRNO) {
      failed_attempt(code, error_number);
    }
    {
      std::unique_lock lock(mutex_);
      if (wake_.wait_for(lock, delay, [this] { return stopping_; })) break;
    }
    // Not waiting for the connection here: a broker whose packets are dropped would hold the
    // thread, and the server's end with it, for as long as the system's connect time-out.
    const int attempt = mosquitto_reconnect_async(handle_);
    if (attempt != MOSQ_ERR_SUCCESS) failed_attempt(attempt, errno);
    delay = std::min(delay * 2, kLongestRetry);
  }
}

void MosquittoClient::failed_attempt(int code, int error_number) {
  const std::string reason =
      code == MOSQ_ERR_ERRNO ? std::generic_category().message(error_number) : error_text(code);
  const auto now = std::chrono::steady_clock::now();
  const bool again = reason == last_reason_ && now - last_report_ < kSameReasonAgain;
  if (again) return;
  last_reason_ = reason;
  last_report_ = now;
  if (handlers_.out_of_reach) handlers_.out_of_reach(reason);
}

bool MosquittoClient::publish(const std::string& topic, std::string_view payload, int qos,
                              bool retain) {
  // True means handed to the library, not received by the broker; with a null message id its
  // delivery cannot be followed.
  return mosquitto_publish(handle_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                           payload.data(), qos, retain) == MOSQ_ERR_SUCCESS;
}

bool MosquittoClient::subscribe(const std::string& pattern, int qos) {
  return mosquitto_subscribe(handle_, nullptr, pattern.c_str(), qos) == MOSQ_ERR_SUCCESS;
}

std::string MosquittoClient::error_text(int code) {
  return mosquitto_strerror(code);
}

std::string MosquittoClient::connack_text(int code) {
  return mosquitto_connack_string(code);
}

}  // namespace kelvra::mqtt
