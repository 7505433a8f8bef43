#include "mqtt/mosquitto_client.hpp"

#include <fcntl.h>
#include <mosquitto.h>

#include <cerrno>
#include <system_error>

#include "posix/file_descriptor.hpp"

namespace kelvra::mqtt {

namespace {

constexpr int kKeepAliveSeconds = 30;
constexpr const char* kSystemAuthorities = "/etc/ssl/certs";
// Short enough that a broker that comes back is reached within 5 s; a connection attempt every
// 4 s costs a broker that is away nothing.
constexpr unsigned kFirstRetrySeconds = 1;
constexpr unsigned kLongestRetrySeconds = 4;

// The library's global state, set up before the first client and torn down after the program's
// last static object that could hold one.
void library_needed() {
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
  if (loop_started_) {
    mosquitto_disconnect(handle_);
    mosquitto_loop_stop(handle_, false);
  }
  mosquitto_destroy(handle_);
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
  check(mosquitto_reconnect_delay_set(handle_, kFirstRetrySeconds, kLongestRetrySeconds, true),
        "cannot set the reconnection delay");
  // The thread first: a connection that fails before it runs is never tried again, whereas one
  // that the thread makes is retried with back-off until the broker is there.
  check(mosquitto_loop_start(handle_), "cannot start the MQTT network thread");
  loop_started_ = true;
  const int code = mosquitto_connect_async(handle_, host.c_str(), port, kKeepAliveSeconds);
  if (code != MOSQ_ERR_ERRNO) check(code, "cannot connect to the MQTT broker " + host);
}

bool MosquittoClient::publish(const std::string& topic, std::string_view payload, int qos,
                              bool retain) {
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
