#include "server/http/request_checks.hpp"

#include <algorithm>
#include <cctype>

#include "server/http/api_json.hpp"

namespace kelvra::server::http {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The host of a Host header, without its port: "localhost", "127.0.0.1", "[::1]".
std::string_view host_name(std::string_view host) {
  if (host.starts_with('[')) return host.substr(0, host.find(']') + 1);
  return host.substr(0, host.find(':'));
}

bool loopback_name(std::string_view host) {
  const std::string name = lower(host_name(host));
  if (name == "localhost" || name.ends_with(".localhost") || name == "[::1]") return true;
  if (!name.starts_with("127.")) return false;
  return std::all_of(name.begin(), name.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0 || c == '.'; });
}

// Compares all of both, however early they differ, so that the time taken tells nothing of the
// token.
bool same_text(std::string_view a, std::string_view b) {
  unsigned char differ = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < a.size(); ++i) {
    differ |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
  }
  return differ == 0;
}

}  // namespace

std::optional<Response> refuse_host(const HeaderLookup& header, bool token_set,
                                    const std::string& port) {
  if (token_set) return std::nullopt;
  const auto host = header("Host");
  if (!host || loopback_name(*host)) return std::nullopt;
  return error_response(403, port, "permission",
                        "'" + *host +
                            "' is no loopback name; without a token the server answers only "
                            "requests for localhost");
}

std::optional<Response> refuse_change(const HeaderLookup& header,
                                      const std::optional<std::string>& token,
                                      const std::string& port) {
  const auto origin = header("Origin");
  const auto host = header("Host");
  if (origin) {
    const std::string_view seen = *origin;
    const std::size_t scheme_end = seen.find("://");
    const std::string_view origin_host =
        scheme_end == std::string_view::npos ? std::string_view() : seen.substr(scheme_end + 3);
    if (!host || lower(origin_host) != lower(*host)) {
      return error_response(403, port, "permission",
                            "a change from the origin '" + *origin +
                                "' is refused: only the "
                                "server's own page may switch outputs");
    }
  }
  const auto site = header("Sec-Fetch-Site");
  if (site && *site != "same-origin" && *site != "none") {
    return error_response(403, port, "permission",
                          "a change from another site (" + *site + ") is refused");
  }
  if (token) {
    const auto authorization = header("Authorization");
    constexpr std::string_view kBearer = "Bearer ";
    if (!authorization || !authorization->starts_with(kBearer) ||
        !same_text(std::string_view(*authorization).substr(kBearer.size()), *token)) {
      Response response = error_response(
          401, port, "permission",
          authorization ? "the token is wrong" : "a change needs the token: Authorization: Bearer");
      response.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"kelvrad\"");
      return response;
    }
  }
  const auto type = header("Content-Type");
  if (!type || lower(std::string_view(*type).substr(0, type->find(';'))) != "application/json") {
    return error_response(415, port, "usage", "a change takes a JSON body (application/json)");
  }
  return std::nullopt;
}

}  // namespace kelvra::server::http
