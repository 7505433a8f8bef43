/*
 * Plays the far end of a serial line through the master of a pseudo-terminal. Bytes sent here are
 * read by whoever has the slave path open, and what that side writes is collected by receive()
 * under a time limit.
 */
#include "tests/support/pty_pair.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "posix/pseudo_terminal.hpp"

namespace kelvra::testing {

namespace {

// Reads errno, so it has to be called straight after the call that failed.
[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

PtyPair::PtyPair() {
  posix::PseudoTerminal pty = posix::open_pseudo_terminal();
  master_ = std::move(pty.master);
  slave_path_ = std::move(pty.slave_path);
}

void PtyPair::send(const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(master_.get(), bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) fail("write to the pseudo-terminal master");
    // A write may take just part of the bytes; the loop goes on from there.
    done += static_cast<std::size_t>(put);
  }
}

void PtyPair::hang_up_slave_files() {
  // The hang-up needs a file on the slave, so one is opened for the purpose and hung up with the
  // rest. O_NOCTTY keeps it from becoming the test's controlling terminal.
  const posix::FileDescriptor slave(
      ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!slave) fail("open the pseudo-terminal slave");
  if (::ioctl(slave.get(), TIOCVHANGUP) != 0) fail("hang up the pseudo-terminal slave");
}

std::vector<std::uint8_t> PtyPair::receive(std::size_t count, std::chrono::milliseconds wait) {
  std::vector<std::uint8_t> bytes(count);
  std::size_t done = 0;
  // One deadline for the whole call: neither an interrupted poll nor a partial read extends the
  // wait.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (done < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd poll_fd{.fd = master_.get(), .events = POLLIN, .revents = 0};
    const int ready = ::poll(&poll_fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t got = ::read(master_.get(), bytes.data() + done, count - done);
    // Ends the wait when the slave side is gone; the bytes that came before are still returned.
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace kelvra::testing
