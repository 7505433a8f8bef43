#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/frame.hpp"

namespace kelvra::sim::testing {

using Millis = std::chrono::milliseconds;
using Bytes = std::vector<std::uint8_t>;

// The panel's end of the line for the tests: the port opened raw and non-blocking.
class PortClient {
 public:
  // Opens a port by name; or, given a pseudo-terminal master, serves as the far end of a device.
  explicit PortClient(const std::string& path);
  explicit PortClient(int fd) : fd_(fd) {}
  PortClient(const PortClient&) = delete;
  PortClient& operator=(const PortClient&) = delete;
  ~PortClient();

  int fd() const { return fd_; }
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
  int fd_ = -1;
};

// A pseudo-terminal whose master the test holds; its slave stands in for a serial device.
struct DevicePair {
  DevicePair();
  std::string slave_name;
  PortClient master;
};

}  // namespace kelvra::sim::testing
