#include "ctl/signal_stop.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kelvra::ctl {

namespace {

int stop_pipe_write_end = -1;

extern "C" void note_stop(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(stop_pipe_write_end, &byte, 1);
  errno = saved;
}

}  // namespace

SignalStop::SignalStop() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe");
  }
  read_end_ = posix::FileDescriptor(ends[0]);
  write_end_ = posix::FileDescriptor(ends[1]);
}

void SignalStop::arm() {
  stop_pipe_write_end = write_end_.get();
  struct sigaction action {};
  action.sa_handler = note_stop;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

bool SignalStop::wait_until(std::chrono::steady_clock::time_point deadline) {
  while (!stopped_) {
    const auto now = std::chrono::steady_clock::now();
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    pollfd entry{read_end_.get(), POLLIN, 0};
    const int ready = ::poll(&entry, 1, left > 0 ? static_cast<int>(left) : 0);
    if (ready > 0) {
      stopped_ = true;
    } else if (ready == 0 && std::chrono::steady_clock::now() >= deadline) {
      return true;
    } else if (ready < 0 && errno != EINTR) {
      return true;
    }
  }
  return false;
}

}  // namespace kelvra::ctl
