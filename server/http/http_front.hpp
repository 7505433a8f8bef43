#pragma once

#include <microhttpd.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "server/event_loop.hpp"
#include "server/http/route_table.hpp"
#include "server/listeners.hpp"

namespace kelvra::server::http {

struct HttpSettings {
  std::string port;                        // the module's, for the error objects
  std::optional<std::string> token;        // a change needs "Authorization: Bearer TOKEN" when set
  std::optional<std::string> certificate;  // PEM text; with `key`, the server speaks TLS
  std::optional<std::string> key;
  bool verbose = false;
};

// kelvrad's HTTP server: libmicrohttpd with no thread of its own, its one epoll descriptor and its
// timeout watched by kelvrad's loop, so that every route runs on the loop's thread beside the other
// front ends and a handler may call the Server directly. A request that waits for the module (a
// write) or for events (a stream) has its connection suspended, holding no thread and no turn of
// the loop, and resumed when its answer is there.
//
// The limits: kMostConnections at once (a newcomer beyond them is closed at once), a connection
// that sends or takes nothing for kIdleSeconds is closed (a slow client cannot hold a place, a
// stream excepted while it waits for its next event), headers beyond what kConnectionMemory
// leaves are refused by the library (431), and a body beyond kMostBodyBytes here (413).
class HttpFront {
 public:
  static constexpr unsigned kMostConnections = 256;
  static constexpr unsigned kIdleSeconds = 10;
  static constexpr std::size_t kConnectionMemory = 16 * 1024;
  static constexpr std::size_t kMostBodyBytes = 4096;

  HttpFront(EventLoop& loop, const RouteTable& routes, HttpSettings settings, std::ostream& log);
  HttpFront(const HttpFront&) = delete;
  HttpFront& operator=(const HttpFront&) = delete;
  ~HttpFront();

  // Serves on `listener`'s address from now on; false, with the reason, when it cannot.
  bool start(std::unique_ptr<TcpListener> listener, std::string& failure);
  std::size_t connection_count() const;
  const std::string& name() const;

 private:
  struct Exchange;
  struct Stream;
  struct DaemonStop {
    void operator()(MHD_Daemon* daemon) const { MHD_stop_daemon(daemon); }
  };

  static MHD_Result on_request(void* self, MHD_Connection* connection, const char* url,
                               const char* method, const char* version, const char* upload,
                               std::size_t* upload_size, void** context);
  static void on_completed(void* self, MHD_Connection* connection, void** context,
                           MHD_RequestTerminationCode code);
  static void on_log(void* self, const char* format, va_list arguments);

  MHD_Result take(MHD_Connection* connection, const char* url, const char* method,
                  const char* upload, std::size_t* upload_size, void** context);
  void dispatch(const std::shared_ptr<Exchange>& exchange);
  MHD_Result send(MHD_Connection* connection, Response response);
  void run();
  void resume(MHD_Connection* connection);
  void arm_timeout();

  EventLoop& loop_;
  const RouteTable& routes_;
  HttpSettings settings_;
  std::ostream& log_;
  std::unique_ptr<TcpListener> listener_;
  std::unique_ptr<MHD_Daemon, DaemonStop> daemon_;
  int epoll_fd_ = -1;
  std::optional<EventLoop::TimerId> timeout_;
  std::string last_log_;
  std::set<MHD_Connection*> suspended_;
};

}  // namespace kelvra::server::http
