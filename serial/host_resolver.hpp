#pragma once

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <system_error>
#include <vector>

#include "serial/tcp_name.hpp"

namespace kelvra::serial {

// One address to connect to.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  int family() const { return storage.ss_family; }
};

// Looks up the TCP addresses of a host the way the system does, blocking for as long as that takes.
// Gives the resolver's own code (resolver_category) on failure.
using HostLookup =
    std::function<std::error_code(const TcpName& name, std::vector<SocketAddress>& addresses)>;

// The system's resolver (getaddrinfo), with its configuration, hosts file and name services.
std::error_code system_lookup(const TcpName& name, std::vector<SocketAddress>& addresses);

// The addresses of `name`'s host, in the order the resolver prefers, by `deadline`.
//
// getaddrinfo cannot be given a time limit and may wait for name servers for many seconds, so a
// host name is looked up on a thread of its own while the caller waits no longer than the deadline;
// a look-up still running then finishes unseen and frees what it holds. Addresses need no look-up.
// A name under the reserved top-level domain "invalid" fails at once, without asking any name
// server, as names there never resolve. Nothing with `error` set on failure.
std::vector<SocketAddress> resolve_host(const TcpName& name,
                                        std::chrono::steady_clock::time_point deadline,
                                        std::error_code& error,
                                        const HostLookup& lookup = system_lookup);

}  // namespace kelvra::serial
