#include "serial/tcp_name.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "serial/tcp_error.hpp"

namespace kelvra::serial {

namespace {

constexpr std::size_t kLongestHostName = 253;

bool is_host_character(char c) {
  // isalnum is undefined for negative values other than EOF, which a plain char above 127 can be;
  // hence the cast.
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
}

// Dot-separated labels of host name characters; one trailing dot marks a fully qualified name.
bool is_host_name(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  if (host.empty() || host.size() > kLongestHostName) return false;
  std::size_t start = 0;
  while (true) {
    // For the last label find gives npos, which min turns into the end of the text. An empty
    // label, as in "a..b", is refused.
    const std::size_t dot = std::min(host.find('.', start), host.size());
    const std::string_view label = host.substr(start, dot - start);
    if (label.empty() || !std::all_of(label.begin(), label.end(), is_host_character)) return false;
    if (dot == host.size()) return true;
    start = dot + 1;
  }
}

bool is_ipv4_address(const std::string& host) {
  std::array<unsigned char, 4> address{};
  return ::inet_pton(AF_INET, host.c_str(), address.data()) == 1;
}

// An address, and for a link-local one a zone (an interface name or number) after '%'.
bool is_ipv6_address(std::string_view text) {
  const std::size_t percent = text.find('%');
  if (percent != std::string_view::npos) {
    const std::string_view zone = text.substr(percent + 1);
    if (zone.empty() || !std::all_of(zone.begin(), zone.end(),
                                     [](char c) { return is_host_character(c) || c == '.'; })) {
      return false;
    }
  }
  // inet_pton takes no zone, so only the part before '%' is handed to it.
  const std::string address(text.substr(0, percent));
  std::array<unsigned char, 16> bytes{};
  return ::inet_pton(AF_INET6, address.c_str(), bytes.data()) == 1;
}

std::optional<std::uint16_t> parse_port(std::string_view text, std::error_code& error) {
  if (text.empty()) {
    error = TcpError::MissingPort;
    return std::nullopt;
  }
  if (!std::all_of(text.begin(), text.end(),
                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
    error = TcpError::PortNotANumber;
    return std::nullopt;
  }
  // Leading zeros go first so that they don't use up the six digits read below: "0000502" gives
  // 502. All zeros leave nothing, hence port 0, which is refused.
  const std::size_t first_digit = std::min(text.find_first_not_of('0'), text.size());
  text.remove_prefix(first_digit);
  std::uint32_t port = 0;
  // Six digits are enough to exceed 65535 and cannot overflow: 4294967297 is read as 429496 and
  // refused, where reading it whole would wrap to 1.
  for (const char c : text.substr(0, 6)) port = port * 10 + static_cast<std::uint32_t>(c - '0');
  if (port == 0 || port > 65535) {
    error = TcpError::PortOutOfRange;
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(port);
}

}  // namespace

bool is_tcp_name(std::string_view name) {
  return name.starts_with(kTcpPrefix);
}

std::optional<TcpName> parse_tcp_name(std::string_view name, std::error_code& error) {
  // A caller's earlier error must not survive a successful parse.
  error.clear();
  if (!is_tcp_name(name)) {
    error = TcpError::NotATcpName;
    return std::nullopt;
  }
  std::string_view rest = name.substr(kTcpPrefix.size());
  TcpName parsed;
  std::string_view port_text;

  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    // Empty brackets pass an empty text, which inet_pton refuses.
    if (close == std::string_view::npos || !is_ipv6_address(rest.substr(1, close - 1))) {
      error = TcpError::BadIpv6;
      return std::nullopt;
    }
    parsed.host = rest.substr(1, close - 1);
    parsed.numeric = true;
    rest.remove_prefix(close + 1);
    if (rest.empty()) {
      error = TcpError::MissingPort;
      return std::nullopt;
    }
    if (!rest.starts_with(':')) {
      error = TcpError::NotATcpName;
      return std::nullopt;
    }
    port_text = rest.substr(1);
  } else {
    // The last colon separates the port, so "::1:502" yields the host "::1", whose own colons then
    // show an IPv6 address without brackets.
    const std::size_t colon = rest.rfind(':');
    const std::string_view host = colon == std::string_view::npos ? rest : rest.substr(0, colon);
    if (host.empty()) {
      error = TcpError::MissingHost;
      return std::nullopt;
    }
    if (host.find(':') != std::string_view::npos) {
      error = TcpError::UnbracketedIpv6;
      return std::nullopt;
    }
    if (colon == std::string_view::npos) {
      error = TcpError::MissingPort;
      return std::nullopt;
    }
    parsed.host = host;
    parsed.numeric = is_ipv4_address(parsed.host);
    if (!parsed.numeric && !is_host_name(host)) {
      error = TcpError::BadHost;
      return std::nullopt;
    }
    port_text = rest.substr(colon + 1);
  }

  const std::optional<std::uint16_t> port = parse_port(port_text, error);
  if (!port) return std::nullopt;
  parsed.port = *port;
  return parsed;
}

}  // namespace kelvra::serial
