#include "ctl/signal_stop.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "posix/error.hpp"
#include "posix/wait_fd.hpp"

namespace kelvra::ctl {

namespace {

int stop_pipe_write_end = -1;
volatile sig_atomic_t caught_signal = 0;

extern "C" void note_stop(int signal) {
  const int saved = errno;
  if (caught_signal == 0) caught_signal = signal;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(stop_pipe_write_end, &byte, 1);
  errno = saved;
}

}  // namespace

SignalStop::SignalStop(int output) : output_(output) {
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
  // An ignored SIGPIPE (as a service manager starts programs) stays ignored: a write to a reader
  // that has gone then fails, and the program reports it.
  struct sigaction pipe_action {};
  ::sigaction(SIGPIPE, nullptr, &pipe_action);
  sigpipe_ignored_ = pipe_action.sa_handler == SIG_IGN;
  if (!sigpipe_ignored_) ::sigaction(SIGPIPE, &action, nullptr);
}

bool SignalStop::requested() const {
  return caught_signal != 0 || output_gone_;
}

int SignalStop::caught() const {
  return caught_signal;
}

// A wait that cannot be made at all ends as if its time had come.
bool SignalStop::wait_until(std::chrono::steady_clock::time_point deadline) {
  while (!requested()) {
    // No events asked of the output: poll reports an error or a hang-up on it unasked.
    std::array<pollfd, 2> entries{{{read_end_.get(), POLLIN, 0}, {output_, 0, 0}}};
    std::error_code ignored;
    if (!posix::wait_fds(entries, deadline, ignored)) return true;
    if ((entries[1].revents & (POLLERR | POLLHUP)) != 0) {
      // With SIGPIPE in force the next write would raise it: the stop is that signal's.
      if (sigpipe_ignored_) {
        output_gone_ = true;
      } else if (caught_signal == 0) {
        caught_signal = SIGPIPE;
      }
    }
  }
  return false;
}

}  // namespace kelvra::ctl
