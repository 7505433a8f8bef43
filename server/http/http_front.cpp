#include "server/http/http_front.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "posix/whole_number.hpp"
#include "server/http/api_json.hpp"
#include "server/http/request_checks.hpp"

namespace kelvra::server::http {

struct HttpFront::Exchange {
  MHD_Connection* connection = nullptr;
  std::string method;
  std::string path;
  std::string body;
  bool too_large = false;
  bool dispatched = false;
  bool suspended = false;
  std::optional<Response> answer;
};

struct HttpFront::Stream {
  HttpFront* front = nullptr;
  MHD_Connection* connection = nullptr;
  std::shared_ptr<EventSource> source;
  bool suspended = false;
};

namespace {

using Clock = EventLoop::Clock;

// A header's value, or a query's (MHD_GET_ARGUMENT_KIND), which the library has decoded.
std::optional<std::string> value_of(MHD_Connection* connection, MHD_ValueKind kind,
                                    std::string_view name) {
  const char* value = MHD_lookup_connection_value(connection, kind, std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> header_of(MHD_Connection* connection, std::string_view name) {
  return value_of(connection, MHD_HEADER_KIND, name);
}

// Whatever a browser is given is never cached, guessed at, framed by another page or shown with
// anything fetched from elsewhere.
void add_common_headers(MHD_Response* response) {
  MHD_add_response_header(response, "Cache-Control", "no-store");
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(response, "X-Frame-Options", "DENY");
  MHD_add_response_header(response, "Content-Security-Policy",
                          "default-src 'self'; frame-ancestors 'none'; form-action 'none'");
  MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
}

}  // namespace

HttpFront::HttpFront(EventLoop& loop, const RouteTable& routes, HttpSettings settings,
                     std::ostream& log)
    : loop_(loop), routes_(routes), settings_(std::move(settings)), log_(log) {}

HttpFront::~HttpFront() {
  if (timeout_) loop_.cancel(*timeout_);
  if (epoll_fd_ >= 0) loop_.unwatch(epoll_fd_);
  // The library closes only connections that are not suspended.
  for (MHD_Connection* connection : suspended_) MHD_resume_connection(connection);
  suspended_.clear();
  daemon_.reset();
}

bool HttpFront::start(std::unique_ptr<TcpListener> listener, std::string& failure) {
  const auto fail = [&](const std::string& reason) {
    failure = "HTTP on " + listener->name() + ": " + reason;
    return false;
  };
  std::error_code error;
  if (!listener->open(error)) return fail("cannot listen: " + error.message());
  // The library closes the descriptor it is given; the listener keeps its own.
  const int socket = ::fcntl(listener->fd(), F_DUPFD_CLOEXEC, 0);
  if (socket < 0) return fail(std::strerror(errno));

  // No thread of the library's own: its one epoll descriptor is watched by the loop (rather than
  // a set of descriptors handed over at every turn), and a suspended connection is resumed from
  // the loop's own thread.
  unsigned flags = MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
  std::vector<MHD_OptionItem> options{
      {MHD_OPTION_LISTEN_SOCKET, socket, nullptr},
      {MHD_OPTION_CONNECTION_LIMIT, kMostConnections, nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, nullptr},
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(kConnectionMemory), nullptr},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&HttpFront::on_completed), this},
      {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&HttpFront::on_log), this},
  };
  if (settings_.certificate && settings_.key) {
    flags |= MHD_USE_TLS;
    options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, settings_.certificate->data()});
    options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, settings_.key->data()});
  }
  options.push_back({MHD_OPTION_END, 0, nullptr});
  last_log_.clear();
  daemon_.reset(MHD_start_daemon(flags, 0, nullptr, nullptr, &HttpFront::on_request, this,
                                 MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END));
  if (!daemon_) {
    ::close(socket);
    return fail(last_log_.empty() ? "the HTTP server cannot start" : last_log_);
  }
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_.get(), MHD_DAEMON_INFO_EPOLL_FD);
  epoll_fd_ = info->epoll_fd;
  listener_ = std::move(listener);
  loop_.watch(epoll_fd_, POLLIN, [this](short) { run(); });
  arm_timeout();
  return true;
}

std::size_t HttpFront::connection_count() const {
  if (!daemon_) return 0;
  const MHD_DaemonInfo* info =
      MHD_get_daemon_info(daemon_.get(), MHD_DAEMON_INFO_CURRENT_CONNECTIONS);
  return info != nullptr ? info->num_connections : 0;
}

const std::string& HttpFront::name() const {
  static const std::string none;
  return listener_ ? listener_->name() : none;
}

void HttpFront::run() {
  MHD_run(daemon_.get());
  arm_timeout();
}

void HttpFront::resume(MHD_Connection* connection) {
  suspended_.erase(connection);
  MHD_resume_connection(connection);
  // The library's own wake-up does not reach a loop outside it: the connection is taken up again
  // in the next turn of this one.
  if (timeout_) loop_.cancel(*timeout_);
  timeout_ = loop_.at(Clock::now(), [this] {
    timeout_.reset();
    run();
  });
}

void HttpFront::arm_timeout() {
  if (timeout_) loop_.cancel(*timeout_);
  timeout_.reset();
  MHD_UNSIGNED_LONG_LONG ms = 0;
  if (MHD_get_timeout(daemon_.get(), &ms) != MHD_YES) return;
  timeout_ = loop_.at(Clock::now() + std::chrono::milliseconds(ms), [this] {
    timeout_.reset();
    run();
  });
}

MHD_Result HttpFront::on_request(void* self, MHD_Connection* connection, const char* url,
                                 const char* method, const char*, const char* upload,
                                 std::size_t* upload_size, void** context) {
  return static_cast<HttpFront*>(self)->take(connection, url, method, upload, upload_size, context);
}

void HttpFront::on_completed(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
  delete static_cast<std::shared_ptr<Exchange>*>(*context);
  *context = nullptr;
}

void HttpFront::on_log(void* self, const char* format, va_list arguments) {
  auto& front = *static_cast<HttpFront*>(self);
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  front.last_log_ = text;
  while (!front.last_log_.empty() && front.last_log_.back() == '\n') front.last_log_.pop_back();
  if (front.settings_.verbose) front.log_ << "kelvrad: HTTP: " << front.last_log_ << '\n';
}

MHD_Result HttpFront::take(MHD_Connection* connection, const char* url, const char* method,
                           const char* upload, std::size_t* upload_size, void** context) {
  if (*context == nullptr) {
    auto exchange = std::make_shared<Exchange>();
    exchange->connection = connection;
    exchange->method = method;
    exchange->path = url;
    *context = new std::shared_ptr<Exchange>(exchange);
    // A body that says it is too long is refused before a byte of it is read.
    const auto length = header_of(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (length && !whole_number(*length, 0, static_cast<long long>(kMostBodyBytes))) {
      exchange->dispatched = true;
      return send(connection, error_response(413, settings_.port, "usage",
                                             "the body is longer than " +
                                                 std::to_string(kMostBodyBytes) + " bytes"));
    }
    return MHD_YES;
  }
  const std::shared_ptr<Exchange> exchange = *static_cast<std::shared_ptr<Exchange>*>(*context);
  if (*upload_size > 0) {
    if (exchange->body.size() + *upload_size > kMostBodyBytes) {
      exchange->too_large = true;
    } else {
      exchange->body.append(upload, *upload_size);
    }
    *upload_size = 0;
    return MHD_YES;
  }
  if (exchange->answer) {
    Response answer = std::move(*exchange->answer);
    exchange->answer.reset();
    return send(connection, std::move(answer));
  }
  if (exchange->dispatched) return MHD_YES;
  exchange->dispatched = true;
  if (exchange->too_large) {
    return send(connection, error_response(413, settings_.port, "usage",
                                           "the body is longer than " +
                                               std::to_string(kMostBodyBytes) + " bytes"));
  }
  dispatch(exchange);
  if (exchange->answer) {
    Response answer = std::move(*exchange->answer);
    exchange->answer.reset();
    return send(connection, std::move(answer));
  }
  MHD_suspend_connection(connection);
  exchange->suspended = true;
  suspended_.insert(connection);
  return MHD_YES;
}

void HttpFront::dispatch(const std::shared_ptr<Exchange>& exchange) {
  MHD_Connection* connection = exchange->connection;
  const auto header = [connection](std::string_view name) { return header_of(connection, name); };
  const auto answer_now = [&exchange](Response response) {
    exchange->answer = std::move(response);
  };

  if (auto refused = refuse_host(header, settings_.token.has_value(), settings_.port)) {
    return answer_now(std::move(*refused));
  }
  const std::string method = exchange->method == "HEAD" ? std::string("GET") : exchange->method;
  RouteTable::Found found = routes_.find(method, exchange->path);
  if (!found.route) {
    if (found.allowed.empty()) {
      return answer_now(
          error_response(404, settings_.port, "usage", "no such resource: " + exchange->path));
    }
    Response response = error_response(
        405, settings_.port, "usage",
        exchange->method + " is not allowed on " + exchange->path + "; it takes " + found.allowed);
    response.headers.emplace_back("Allow", found.allowed);
    return answer_now(std::move(response));
  }
  if (found.route->access == Access::change) {
    if (auto refused = refuse_change(header, settings_.token, settings_.port)) {
      return answer_now(std::move(*refused));
    }
  }
  const auto argument = [connection](std::string_view name) {
    return value_of(connection, MHD_GET_ARGUMENT_KIND, name);
  };
  Request request{exchange->method,          exchange->path, std::move(found.captured),
                  std::move(exchange->body), header,         argument};
  const std::weak_ptr<Exchange> weak = exchange;
  found.route->handler(request, [this, weak](Response response) {
    const auto waiting = weak.lock();
    if (!waiting) return;
    waiting->answer = std::move(response);
    if (!waiting->suspended) return;
    waiting->suspended = false;
    resume(waiting->connection);
  });
}

MHD_Result HttpFront::send(MHD_Connection* connection, Response response) {
  MHD_Response* made = nullptr;
  if (response.events) {
    auto stream = std::make_shared<Stream>();
    stream->front = this;
    stream->connection = connection;
    stream->source = std::move(response.events);
    const std::weak_ptr<Stream> weak = stream;
    stream->source->on_due([weak] {
      const auto woken = weak.lock();
      if (!woken || !woken->suspended) return;
      woken->suspended = false;
      woken->front->resume(woken->connection);
    });
    made = MHD_create_response_from_callback(
        MHD_SIZE_UNKNOWN, 4096,
        [](void* held, std::uint64_t, char* buffer, std::size_t most) -> ssize_t {
          Stream& open = **static_cast<std::shared_ptr<Stream>*>(held);
          const std::string due = open.source->take(most);
          if (due.empty()) {
            // Nothing to send holds neither the loop nor a thread: the connection waits, out of
            // the library's polling, until the source has an event.
            MHD_suspend_connection(open.connection);
            open.suspended = true;
            open.front->suspended_.insert(open.connection);
            return 0;
          }
          std::memcpy(buffer, due.data(), due.size());
          return static_cast<ssize_t>(due.size());
        },
        new std::shared_ptr<Stream>(stream),
        [](void* held) { delete static_cast<std::shared_ptr<Stream>*>(held); });
  } else {
    made = MHD_create_response_from_buffer(response.body.size(), response.body.data(),
                                           MHD_RESPMEM_MUST_COPY);
  }
  if (made == nullptr) return MHD_NO;
  MHD_add_response_header(made, MHD_HTTP_HEADER_CONTENT_TYPE, response.content_type.c_str());
  add_common_headers(made);
  for (const auto& [name, value] : response.headers) {
    MHD_add_response_header(made, name.c_str(), value.c_str());
  }
  const MHD_Result queued = MHD_queue_response(connection, response.status, made);
  MHD_destroy_response(made);
  return queued;
}

}  // namespace kelvra::server::http
