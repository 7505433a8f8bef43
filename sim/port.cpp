/*
 * Opens either kind of port without blocking and without making it the controlling terminal, sets
 * it raw, and keeps the symbolic link that leads to it. A failure on the way throws, and the
 * descriptors opened so far close with the Port. The link remembers its last target, which is how
 * it later tells its own link from one made by somebody else.
 */
#include "sim/port.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "posix/pseudo_terminal.hpp"
#include "posix/raw_line.hpp"

namespace kelvra::sim {
namespace {

// Reads errno, so it must follow the failed call before another one replaces the value.
[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void set_raw(int fd, const std::string& name) {
  const std::error_code error = posix::set_raw_9600_8n1(fd);
  if (!error) return;
  if (error == std::errc::inappropriate_io_control_operation) {
    throw std::system_error(error, name + " is not a serial port");
  }
  throw std::system_error(error, "cannot set " + name + " raw");
}

}  // namespace

Port Port::pseudo_terminal() {
  Port port;
  posix::PseudoTerminal pty = posix::open_pseudo_terminal(O_NONBLOCK);
  port.io_ = std::move(pty.master);
  port.name_ = std::move(pty.slave_path);
  port.held_ =
      posix::FileDescriptor(::open(port.name_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!port.held_) throw_errno("cannot open " + port.name_);
  set_raw(port.held_.get(), port.name_);
  return port;
}

Port Port::device(const std::string& path) {
  Port port;
  port.name_ = path;
  port.io_ =
      posix::FileDescriptor(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (port.fd() < 0) throw_errno("cannot open " + path);
  if (::flock(port.fd(), LOCK_EX | LOCK_NB) != 0) throw_errno(path + " is in use");
  // Keeps ordinary users out; root passes anyway, which the lock above covers.
  ::ioctl(port.fd(), TIOCEXCL);
  set_raw(port.fd(), path);
  return port;
}

std::optional<int> Port::unread() const {
  int count = 0;
  // A device has no held end and gives nothing, which is not the same as zero bytes unread.
  if (held_.get() < 0 || ::ioctl(held_.get(), FIONREAD, &count) != 0) return std::nullopt;
  return count;
}

void PortLink::point_at(const std::string& target) {
  // lstat looks at the link itself, so a link whose target is gone can still be replaced.
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    throw std::runtime_error(path_ + " exists and is not a symbolic link");
  }
  // The process number keeps two simulators from using the same temporary name. The rename then
  // swaps the link in, so the path is at no moment without one.
  const std::string fresh = path_ + ".new" + std::to_string(::getpid());
  ::unlink(fresh.c_str());
  if (::symlink(target.c_str(), fresh.c_str()) != 0) throw_errno("cannot make a link at " + fresh);
  if (::rename(fresh.c_str(), path_.c_str()) != 0) {
    // Saved because unlink may change errno.
    const int error = errno;
    ::unlink(fresh.c_str());
    throw std::system_error(error, std::generic_category(), "cannot make the link " + path_);
  }
  target_ = target;
}

void PortLink::point_at_nothing() noexcept {
  if (target_.empty()) return;
  char buffer[4096];
  const ssize_t length = ::readlink(path_.c_str(), buffer, sizeof buffer);
  // readlink adds no terminator, so the length bounds the text. A link that now points elsewhere
  // is left alone.
  if (length >= 0 && std::string(buffer, static_cast<std::size_t>(length)) == target_) {
    ::unlink(path_.c_str());
  }
  target_.clear();
}

}  // namespace kelvra::sim
