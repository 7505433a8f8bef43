/*
 * Gives network port failures and name resolver failures an error category each, so both travel in
 * a std::error_code beside the system's own codes and turn into text only when message() is
 * called.
 */
#include "serial/tcp_error.hpp"

#include <netdb.h>

#include <string>

namespace kelvra::serial {

namespace {

class TcpCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "tcp port"; }
  std::string message(int value) const override {
    switch (static_cast<TcpError>(value)) {
      case TcpError::NotATcpName:
        return "not a network port name of the form tcp://HOST:PORT";
      case TcpError::MissingHost:
        return "no host in the network port name";
      case TcpError::MissingPort:
        return "no port after the host (tcp://HOST:PORT)";
      case TcpError::BadHost:
        return "the host is neither a host name nor an IPv4 address";
      case TcpError::UnbracketedIpv6:
        return "an IPv6 address goes between brackets (tcp://[ADDRESS]:PORT)";
      case TcpError::BadIpv6:
        return "not an IPv6 address between the brackets";
      case TcpError::PortNotANumber:
        return "the port is not a decimal number";
      case TcpError::PortOutOfRange:
        return "the port is not from 1 to 65535";
      case TcpError::ResolveTimedOut:
        return "the host name was not resolved in time";
      case TcpError::NoAddress:
        return "the host name has no address to connect to";
      case TcpError::ClosedAtOnce:
        return "the server closed the connection as soon as it was made";
      case TcpError::ClosedByFarSide:
        return "the connection was closed by the far side";
    }
    // Reached by a number outside the enum, since an error_code can pair any int with this
    // category.
    return "unknown network port error";
  }
};

class ResolverCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "resolver"; }
  std::string message(int value) const override { return ::gai_strerror(value); }
};

}  // namespace

const std::error_category& tcp_category() {
  // Error codes compare their categories by address, so all codes of this kind must point to one
  // object; the static is built on first use.
  static const TcpCategory category;
  return category;
}

std::error_code make_error_code(TcpError error) {
  // Called by the implicit conversion from TcpError to std::error_code, as in error =
  // TcpError::BadHost. The enum starts at 1 because a code of value 0 tests as no error.
  return {static_cast<int>(error), tcp_category()};
}

const std::error_category& resolver_category() {
  static const ResolverCategory category;
  return category;
}

}  // namespace kelvra::serial
