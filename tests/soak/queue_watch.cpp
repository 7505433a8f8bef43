#include "tests/soak/queue_watch.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace kelvra::soak {

QueueWatch::QueueWatch(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
  if (!fd_) throw std::system_error(errno, std::generic_category(), "open " + path);
}

std::size_t QueueWatch::waiting() const {
  int count = 0;
  if (::ioctl(fd_.get(), FIONREAD, &count) != 0) return 0;
  return static_cast<std::size_t>(count);
}

bool QueueWatch::wait_for(std::size_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Bytes written into the far end reach this queue a moment later, from a kernel worker; there is
  // nothing to wait on for "at least n bytes", so the count is looked at again and again.
  while (waiting() < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

}  // namespace kelvra::soak
