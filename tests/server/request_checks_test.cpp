// What the HTTP front asks of a request before a route sees it, and how a route is found.
#include "server/http/request_checks.hpp"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "server/http/route_table.hpp"

namespace kelvra::server::http {
namespace {

using Headers = std::map<std::string, std::string>;

HeaderLookup lookup(const Headers& headers) {
  return [headers](std::string_view name) -> std::optional<std::string> {
    const auto found = headers.find(std::string(name));
    if (found == headers.end()) return std::nullopt;
    return found->second;
  };
}

// The status of a refusal, 0 when the request may go on; a refusal is an error object.
unsigned status_of(const std::optional<Response>& refused) {
  if (!refused) return 0;
  const auto body = nlohmann::json::parse(refused->body);
  EXPECT_EQ(body.at("port"), "COM6");
  EXPECT_FALSE(body.at("error").at("message").get<std::string>().empty());
  return refused->status;
}

TEST(RequestChecks, WithoutATokenOnlyLoopbackNamesAreServed) {
  const std::vector<std::pair<std::string, unsigned>> cases = {
      {"localhost:8080", 0},       {"LOCALHOST", 0},
      {"127.0.0.1:8080", 0},       {"127.1.2.3", 0},
      {"[::1]:8080", 0},           {"panel.localhost:80", 0},
      {"example.com", 403},        {"127.0.0.1.evil.com", 403},
      {"localhost.evil.com", 403}, {"[::2]:8080", 403},
      {"10.0.0.5:8080", 403},
  };
  for (const auto& [host, status] : cases) {
    SCOPED_TRACE(host);
    EXPECT_EQ(status_of(refuse_host(lookup({{"Host", host}}), false, "COM6")), status);
    EXPECT_EQ(status_of(refuse_host(lookup({{"Host", host}}), true, "COM6")), 0u);
  }
  EXPECT_EQ(status_of(refuse_host(lookup({}), false, "COM6")), 0u);
}

TEST(RequestChecks, AChangeNeedsItsOwnOriginJsonAndTheToken) {
  const Headers good = {{"Host", "127.0.0.1:8080"}, {"Content-Type", "application/json"}};
  const auto with = [&good](Headers more) {
    Headers all = good;
    for (auto& [name, value] : more) all[name] = value;
    return all;
  };
  struct Case {
    const char* name;
    Headers headers;
    bool token;
    unsigned status;
  };
  const std::vector<Case> cases = {
      {"no token set", good, false, 0},
      {"the same origin", with({{"Origin", "http://127.0.0.1:8080"}}), false, 0},
      {"the same origin over TLS", with({{"Origin", "https://127.0.0.1:8080"}}), false, 0},
      {"another port", with({{"Origin", "http://127.0.0.1:9090"}}), false, 403},
      {"another host", with({{"Origin", "http://evil.example"}}), false, 403},
      {"an opaque origin", with({{"Origin", "null"}}), false, 403},
      {"a fetch of another site", with({{"Sec-Fetch-Site", "cross-site"}}), false, 403},
      {"a fetch of the same site", with({{"Sec-Fetch-Site", "same-site"}}), false, 403},
      {"a fetch of its own origin", with({{"Sec-Fetch-Site", "same-origin"}}), false, 0},
      {"JSON with a charset", with({{"Content-Type", "Application/JSON; charset=utf-8"}}), false,
       0},
      {"no content type", {{"Host", "127.0.0.1:8080"}}, false, 415},
      {"a form", with({{"Content-Type", "application/x-www-form-urlencoded"}}), false, 415},
      {"plain text", with({{"Content-Type", "text/plain"}}), false, 415},
      {"the token", with({{"Authorization", "Bearer right-token"}}), true, 0},
      {"no token", good, true, 401},
      {"a wrong token", with({{"Authorization", "Bearer wrong-token"}}), true, 401},
      {"the token cut short", with({{"Authorization", "Bearer right"}}), true, 401},
      {"the token and more", with({{"Authorization", "Bearer right-token2"}}), true, 401},
      {"the token in another scheme", with({{"Authorization", "Basic right-token"}}), true, 401},
      {"the token as a cookie", with({{"Cookie", "token=right-token"}}), true, 401},
      {"the token from another origin",
       with({{"Authorization", "Bearer right-token"}, {"Origin", "http://evil.example"}}), true,
       403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> token =
        c.token ? std::optional<std::string>("right-token") : std::nullopt;
    const auto refused = refuse_change(lookup(c.headers), token, "COM6");
    EXPECT_EQ(status_of(refused), c.status);
    if (c.status == 401) {
      ASSERT_EQ(refused->headers.size(), 1u);
      EXPECT_EQ(refused->headers[0].first, "WWW-Authenticate");
    }
  }
}

TEST(RouteTable, FindsARouteByMethodAndPathAndSaysWhichMethodsAPathTakes) {
  RouteTable routes;
  for (const char* method : {"POST", "GET"}) {
    routes.add({method, "/api/outputs/*", Access::change, {}});
  }
  routes.add({"PUT", "/api/outputs", Access::change, {}});
  routes.add({"GET", "/api/state", Access::read, {}});
  routes.add({"GET", "/", Access::read, {}});
  struct Case {
    const char* method;
    const char* path;
    std::optional<std::string> found;  // the route's path
    std::string allowed;
    std::vector<std::string> captured;
  };
  const std::vector<Case> cases = {
      {"POST", "/api/outputs/3", "/api/outputs/*", "POST, GET", {"3"}},
      {"GET", "/api/outputs/abc", "/api/outputs/*", "POST, GET", {"abc"}},
      {"PUT", "/api/outputs/3", std::nullopt, "POST, GET", {}},
      {"PUT", "/api/outputs", "/api/outputs", "PUT", {}},
      {"POST", "/api/outputs/", std::nullopt, "", {}},
      {"POST", "/api/outputs/3/4", std::nullopt, "", {}},
      {"GET", "/api/state", "/api/state", "GET", {}},
      {"GET", "/api/state/", std::nullopt, "", {}},
      {"GET", "/", "/", "GET", {}},
      {"GET", "/api", std::nullopt, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const RouteTable::Found found = routes.find(c.method, c.path);
    EXPECT_EQ(found.route ? std::optional(found.route->path) : std::nullopt, c.found);
    if (found.route) {
      EXPECT_EQ(found.route->method, c.method);
    }
    EXPECT_EQ(found.allowed, c.allowed);
    EXPECT_EQ(found.captured, c.captured);
  }
}

}  // namespace
}  // namespace kelvra::server::http
