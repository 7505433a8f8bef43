#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra::server::http {

// A request as a route sees it, its body whole.
struct Request {
  std::string method;
  std::string path;
  std::vector<std::string> captured;  // the path's segments that the route's "*" stood for
  std::string body;
  std::function<std::optional<std::string>(std::string_view name)> header;
  // A value of the query (?name=value), decoded; nothing when the query has none of that name.
  std::function<std::optional<std::string>(std::string_view name)> argument = nullptr;
};

// Events for a client that keeps its connection: the bytes of the next events, as they come.
class EventSource {
 public:
  virtual ~EventSource() = default;
  // Up to `most` bytes of what is due; none when nothing is due yet, after which `wake` is called
  // once something is.
  virtual std::string take(std::size_t most) = 0;
  virtual void on_due(std::function<void()> wake) = 0;
};

struct Response {
  unsigned status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::shared_ptr<EventSource> events;  // in place of a body, for an event stream
};

// Answers its request once, at once or later (a write waits for the module's reply).
using Respond = std::function<void(Response)>;
using Handler = std::function<void(const Request&, Respond)>;

// Who may ask. A change needs the token when one is set, comes from the page's own origin and
// carries JSON; a read needs neither.
enum class Access { read, change };

struct Route {
  std::string method;
  std::string path;  // segments after "/"; a segment "*" matches any one segment
  Access access = Access::read;
  Handler handler;
};

// The routes of the API, each added in one place and found by method and path.
class RouteTable {
 public:
  void add(Route route) { routes_.push_back(std::move(route)); }

  struct Found {
    const Route* route = nullptr;  // nothing: no route for this method and path
    std::string allowed;           // the methods the path has, "GET, POST", when it has any
    std::vector<std::string> captured;
  };
  Found find(std::string_view method, std::string_view path) const;

 private:
  std::vector<Route> routes_;
};

}  // namespace kelvra::server::http
