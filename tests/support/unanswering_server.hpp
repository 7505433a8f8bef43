#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "posix/file_descriptor.hpp"

namespace kelvra::testing {

// A TCP port of the loopback interface that leaves every new connection unanswered, as a host
// that is down does: it listens, but its queue of connections is full, so the kernel drops each
// further attempt and the client waits on.
class UnansweringServer {
 public:
  UnansweringServer();

  std::uint16_t port() const { return port_; }
  std::string port_name() const { return "tcp://127.0.0.1:" + std::to_string(port_); }

 private:
  posix::FileDescriptor listener_;
  std::vector<posix::FileDescriptor> queued_;
  std::uint16_t port_ = 0;
};

}  // namespace kelvra::testing
