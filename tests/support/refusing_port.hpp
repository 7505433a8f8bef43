#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "posix/file_descriptor.hpp"

namespace kelvra::testing {

// A loopback TCP port bound and never listened on: it refuses connections, and no other test can
// take it. listen() on `socket` makes it take them.
struct RefusingPort {
  RefusingPort() {
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      address.sin_port = 0;
    }
  }
  bool bound() const { return address.sin_port != 0; }
  int port() const { return ntohs(address.sin_port); }

  posix::FileDescriptor socket{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  sockaddr_in address{};
};

}  // namespace kelvra::testing
