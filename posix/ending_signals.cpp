/*
 * Blocks the ending signals and turns them into records read from a signalfd. The mask saved by
 * the constructor is the one the destructor restores, so objects whose lifetimes overlap must go
 * in reverse order.
 */
#include "posix/ending_signals.hpp"

#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kelvra::posix {

namespace {

sigset_t ending_set() {
  sigset_t set;
  ::sigemptyset(&set);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaddset(&set, signal);
  return set;
}

}  // namespace

EndingSignals::EndingSignals() {
  const sigset_t set = ending_set();
  // Blocking comes before signalfd, since an unblocked signal would still take its usual action.
  if (const int error = ::pthread_sigmask(SIG_BLOCK, &set, &previous_); error != 0) {
    throw std::system_error(error, std::generic_category(), "block the ending signals");
  }
  fd_ = FileDescriptor(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
  if (!fd_) {
    // errno is saved before the next call can change it. A constructor that throws runs no
    // destructor, so the mask is restored here.
    const int error = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    throw std::system_error(error, std::generic_category(), "signalfd");
  }
}

EndingSignals::~EndingSignals() {
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

int EndingSignals::take() {
  signalfd_siginfo info{};
  ssize_t got = 0;
  do {
    got = ::read(fd_.get(), &info, sizeof info);
  } while (got < 0 && errno == EINTR);
  // An empty non-blocking descriptor makes read fail with EAGAIN, which becomes 0.
  return got == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
}

}  // namespace kelvra::posix
