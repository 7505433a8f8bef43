#include "ctl/signal_stop.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "posix/error.hpp"
#include "posix/wait_fd.hpp"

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
    throw std::system_error(posix::last_errno(), "pipe");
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

// A wait that cannot be made at all ends as if its time had come.
bool SignalStop::wait_until(std::chrono::steady_clock::time_point deadline) {
  if (stopped_) return false;
  std::error_code ignored;
  stopped_ = posix::wait_fd(read_end_.get(), POLLIN, deadline, ignored) != 0;
  return !stopped_;
}

}  // namespace kelvra::ctl
