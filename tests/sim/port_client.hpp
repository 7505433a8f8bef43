#pragma once

#include <fcntl.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "posix/file_descriptor.hpp"
#include "posix/pseudo_terminal.hpp"
#include "protocol/frame.hpp"

namespace kelvra::sim::testing {

using Millis = std::chrono::milliseconds;
using Bytes = std::vector<std::uint8_t>;

// The panel's end of the line for the tests: the port opened raw and non-blocking.
class PortClient {
 public:
  // Opens a port by name; or, given a pseudo-terminal master, serves as the far end of a device.
  explicit PortClient(const std::string& path);
  explicit PortClient(posix::FileDescriptor fd) : fd_(std::move(fd)) {}

  int fd() const { return fd_.get(); }
  bool send(std::span<const std::uint8_t> bytes);

  struct Read {
    Bytes bytes;
    // Arrival sizes, a new arrival after each pause longer than the gap asked for.
    std::vector<std::size_t> bursts;
    bool failed = false;  // the line hung up
    std::chrono::steady_clock::duration first_to_last{};
  };
  // Reads until `count` bytes came, the line failed, or `timeout` ran out.
  Read read(std::size_t count, Millis timeout = Millis{2000}, Millis gap = Millis{10});
  // Sends the frame and gives the 14 bytes of the reply, if they all came.
  std::optional<Frame> exchange(const Frame& command);

 private:
  posix::FileDescriptor fd_;
};

// A pseudo-terminal whose master the test holds; its slave stands in for a serial device.
struct DevicePair {
  DevicePair() : DevicePair(posix::open_pseudo_terminal(O_NONBLOCK)) {}
  std::string slave_name;
  PortClient master;

 private:
  explicit DevicePair(posix::PseudoTerminal pty)
      : slave_name(std::move(pty.slave_path)), master(std::move(pty.master)) {}
};

}  // namespace kelvra::sim::testing
