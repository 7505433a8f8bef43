#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "posix/file_descriptor.hpp"

namespace kelvra::soak {

// A second opening of the panel's port that never reads, only counts the bytes waiting in its
// input queue. A poll tick of the window comes 250 ms apart, long after a reply has fully
// arrived; the soak calls its ticks back to back and waits with this for the reply instead.
class QueueWatch {
 public:
  // Throws std::system_error when the port does not open.
  explicit QueueWatch(const std::string& path);

  std::size_t waiting() const;
  // Until at least `count` bytes wait; false if they have not within `timeout`.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  posix::FileDescriptor fd_;
};

}  // namespace kelvra::soak
