#include "mqtt/broker_address.hpp"

#include <fstream>

#include "posix/whole_number.hpp"

namespace kelvra::mqtt {

namespace {

constexpr int kPlainPort = 1883;
constexpr int kTlsPort = 8883;

std::string quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

}  // namespace

Parsed<BrokerAddress> parse_broker_address(std::string_view url) {
  BrokerAddress address;
  std::string_view rest;
  if (url.starts_with("mqtt://")) {
    rest = url.substr(7);
    address.port = kPlainPort;
  } else if (url.starts_with("mqtts://")) {
    rest = url.substr(8);
    address.port = kTlsPort;
    address.tls = true;
  } else {
    return ParseError{"the broker " + quoted(url) +
                      " is neither mqtt://HOST:PORT nor mqtts://HOST:PORT"};
  }
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);

  std::string_view port_text;
  if (rest.starts_with("[")) {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos)
      return ParseError{"the broker " + quoted(url) + " lacks its ']'"};
    address.host = rest.substr(1, close - 1);
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (!after.starts_with(":"))
        return ParseError{"the broker " + quoted(url) + " has text after ']'"};
      port_text = after.substr(1);
    }
  } else {
    const std::size_t colon = rest.rfind(':');
    address.host = rest.substr(0, colon);
    if (colon != std::string_view::npos) port_text = rest.substr(colon + 1);
    if (address.host.find_first_of(":/@") != std::string::npos) {
      return ParseError{"the broker " + quoted(url) + " is not HOST:PORT"};
    }
  }
  if (address.host.empty()) return ParseError{"the broker " + quoted(url) + " names no host"};
  if (!port_text.empty() || rest.ends_with(":")) {
    const auto port = whole_number(port_text, 1, 65535);
    if (!port) {
      return ParseError{"the broker's port " + quoted(port_text) +
                        " is not a number from 1 to 65535"};
    }
    address.port = static_cast<int>(*port);
  }
  return address;
}

Parsed<std::string> read_password_file(const std::string& path) {
  std::ifstream file(path);
  if (!file) return ParseError{"cannot read the password file " + quoted(path)};
  std::string password;
  std::getline(file, password);
  // getline leaves the '\r' of a CRLF line end, which would otherwise become part of the password.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty()) {
    return ParseError{"the password file " + quoted(path) + " has no password on its first line"};
  }
  return password;
}

}  // namespace kelvra::mqtt
