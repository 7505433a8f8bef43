#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace kelvra::serial {

// Port names of this form reach a serial port that a server on another machine serves on a TCP
// port: "tcp://plant-pc-3:3001", "tcp://192.0.2.7:3001", "tcp://[fd00::7]:3001". The prefix is
// matched as written, in lower case; any other name is a device.
inline constexpr std::string_view kTcpPrefix = "tcp://";

bool is_tcp_name(std::string_view name);

struct TcpName {
  std::string host;  // without the brackets of an IPv6 address
  std::uint16_t port = 0;
  bool numeric = false;  // an IPv4 or IPv6 address, which needs no look-up
  friend bool operator==(const TcpName&, const TcpName&) = default;
};

// The host and port of a name of the form above, or nothing with `error` saying what is wrong
// with it (a TcpError). A host is a host name (letters, digits, '-', '_', dot-separated labels, a
// trailing dot allowed), a dotted IPv4 address, or an IPv6 address between brackets, with a zone
// after '%' for a link-local one. The port is a decimal number from 1 to 65535.
std::optional<TcpName> parse_tcp_name(std::string_view name, std::error_code& error);

}  // namespace kelvra::serial
