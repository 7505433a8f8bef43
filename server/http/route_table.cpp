#include "server/http/route_table.hpp"

namespace kelvra::server::http {

namespace {

std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> parts;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (true) {
    const std::size_t slash = path.find('/');
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return parts;
    path.remove_prefix(slash + 1);
  }
}

// The segments "*" stood for, when `pattern` matches `path`.
std::optional<std::vector<std::string>> match(std::string_view pattern, std::string_view path) {
  const auto want = segments(pattern);
  const auto have = segments(path);
  if (want.size() != have.size()) return std::nullopt;
  std::vector<std::string> captured;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i] == "*" && !have[i].empty()) {
      captured.emplace_back(have[i]);
    } else if (want[i] != have[i]) {
      return std::nullopt;
    }
  }
  return captured;
}

}  // namespace

RouteTable::Found RouteTable::find(std::string_view method, std::string_view path) const {
  Found found;
  for (const Route& route : routes_) {
    auto captured = match(route.path, path);
    if (!captured) continue;
    if (route.method == method) {
      found.route = &route;
      found.captured = std::move(*captured);
    }
    if (found.allowed.find(route.method) == std::string::npos) {
      found.allowed += (found.allowed.empty() ? "" : ", ") + route.method;
    }
  }
  return found;
}

}  // namespace kelvra::server::http
