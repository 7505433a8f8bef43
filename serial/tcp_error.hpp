#pragma once

#include <system_error>

namespace kelvra::serial {

// Why a network port could not be opened, where the operating system has no error number of its own
// for it. Refusals of the connection and the like come as the system's own codes.
enum class TcpError {
  NotATcpName = 1,
  MissingHost,
  MissingPort,
  BadHost,
  UnbracketedIpv6,
  BadIpv6,
  PortNotANumber,
  PortOutOfRange,
  ResolveTimedOut,
  NoAddress,
  ClosedAtOnce,
  ClosedByFarSide,
};

const std::error_category& tcp_category();
std::error_code make_error_code(TcpError error);

// The name resolver's own codes (EAI_NONAME, EAI_AGAIN, ...), described by gai_strerror.
const std::error_category& resolver_category();

}  // namespace kelvra::serial

template <>
struct std::is_error_code_enum<kelvra::serial::TcpError> : std::true_type {};
