#pragma once

#include <string>
#include <string_view>

#include "notation/point_text.hpp"

namespace kelvra::mqtt {

// Where the broker is: mqtt://HOST[:PORT] (port 1883) or mqtts://HOST[:PORT] (TLS, port 8883).
// An IPv6 address goes in brackets: mqtt://[::1]:1883.
struct BrokerAddress {
  std::string host;
  int port = 0;
  bool tls = false;
};

Parsed<BrokerAddress> parse_broker_address(std::string_view url);

// The password is the file's first line, without its line end. The error names the file.
Parsed<std::string> read_password_file(const std::string& path);

}  // namespace kelvra::mqtt
