#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <system_error>

#include "serial/host_resolver.hpp"
#include "serial/port_layer.hpp"

namespace kelvra::serial {

// The longest an opening may take, from the name's look-up to a connection ready for use: the
// window waits for it, so a host that is down or a name server that does not answer must not
// freeze it for longer.
inline constexpr std::chrono::milliseconds kTcpOpenTimeLimit{2000};

// How long after connecting a refusal by the server is waited for (see open_tcp_port).
inline constexpr std::chrono::milliseconds kTcpRefusalWait{100};

// A serial port that a server such as ser2net serves on a TCP port, named tcp://HOST:PORT (see
// tcp_name.hpp), in raw mode, as a SocketConnection (socket_connection.hpp) describes it. The
// server closes the connection when the device behind it hangs up.
//
// The opening tries the host's addresses in the resolver's order until one connects, all within
// kTcpOpenTimeLimit. ser2net accepts every connection and, when it cannot serve one (another client
// has the port, or its device does not open), writes a line of text and closes it at once; a
// connection closed within kTcpRefusalWait is therefore an opening that failed: EBUSY when the
// server said the port is in use, TcpError::ClosedAtOnce otherwise. Null with `error` set when the
// port cannot be opened.
std::unique_ptr<Connection> open_tcp_port(const std::string& name, std::error_code& error,
                                          const HostLookup& lookup = system_lookup);

}  // namespace kelvra::serial
