#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "protocol/module_command.hpp"
#include "server/event_loop.hpp"
#include "server/http/event_streams.hpp"
#include "server/http/route_table.hpp"
#include "server/server.hpp"

namespace kelvra::server::http {

// The routes kelvrad serves over HTTP, each in the table of web_api.cpp: the module's state and
// its events, the writes, the metrics and the page's files. The writes are typed commands in the
// server's queue, answered when the module's reply confirms them.
class WebApi {
 public:
  // Writes waiting for the module at once; one more is refused (429) and counted as dropped.
  static constexpr std::size_t kMostWaitingWrites = 32;

  // `web_root` is the folder of the page's files; none are served when it is empty.
  WebApi(EventLoop& loop, Server& server, const std::string& web_root);

  const RouteTable& routes() const { return routes_; }
  // For the routes of another part of kelvrad (the history's), added before the front starts.
  RouteTable& routes() { return routes_; }
  // A front end's clients, for the metrics: "socket", "modbus", "http".
  void count_clients(std::string front, std::function<std::size_t()> count);

 private:
  // The state as GET /api/state answers it, with the points' names.
  Response current_state() const;
  void state(const Request& request, Respond respond);
  void events(const Request& request, Respond respond);
  void switch_output(const Request& request, Respond respond);
  void set_outputs(const Request& request, Respond respond);
  void metrics(const Request& request, Respond respond);

  // Sends `command` and answers once the module's reply confirms what `confirms` asks of it.
  void write(const ModuleCommand& command, std::function<bool(const Retorno_Modulo&)> confirms,
             Respond respond);
  void add_page(const std::string& web_root);

  Server& server_;
  RouteTable routes_;
  EventStreams streams_;
  std::vector<std::pair<std::string, std::function<std::size_t()>>> client_counts_;
  std::size_t waiting_writes_ = 0;
};

}  // namespace kelvra::server::http
