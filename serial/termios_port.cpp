#include "serial/termios_port.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <optional>
#include <utility>

#include "posix/error.hpp"
#include "posix/file_descriptor.hpp"
#include "serial/fd_connection.hpp"
#include "serial/mode_text.hpp"
#include "serial/port_holders.hpp"
#include "serial/port_names.hpp"
#include "serial/termios_settings.hpp"

namespace kelvra::serial {

namespace {

using posix::FileDescriptor;
using posix::last_errno;

// The line's settings as found when `fd` is a terminal; none for anything else. Only a character
// device is asked at all: a terminal request means something else, or nothing, to other files.
std::optional<termios> terminal_settings(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return std::nullopt;
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) return std::nullopt;
  return settings;
}

// The lock file is held by a base that comes before the descriptor's, so that it outlives the
// descriptor: the port is closed before its lock file goes.
struct HeldLockFile {
  std::unique_ptr<PortLockFile> lock_file;
};

class TermiosConnection final : private HeldLockFile, public FdConnection {
 public:
  TermiosConnection(FileDescriptor fd, const termios& found, std::unique_ptr<PortLockFile> held)
      : HeldLockFile{std::move(held)}, FdConnection(std::move(fd), ::write), found_(found) {}
  // The terminal is left as it was found, as it may belong to something else (a console, the
  // terminal the program runs in). Output still queued is dropped first: on a stuck line the
  // driver would otherwise hold close() until it drained. The exclusive flag would outlive this
  // file while any other opener keeps the terminal open.
  ~TermiosConnection() override {
    ::tcflush(fd(), TCOFLUSH);
    ::tcsetattr(fd(), TCSANOW, &found_);
    ::ioctl(fd(), TIOCNXCL);
  }
  TermiosConnection(const TermiosConnection&) = delete;
  TermiosConnection& operator=(const TermiosConnection&) = delete;

  bool GetCommState(Dcb& dcb) override {
    termios settings{};
    if (::tcgetattr(fd(), &settings) != 0) return failed(last_errno());
    dcb = dcb_from_termios(settings);
    return true;
  }

  // tcsetattr succeeds when any part of the change took, and a driver quietly keeps what its line
  // cannot do (a pseudo-terminal stays at 8 bits, no parity), so the outcome is read back.
  bool SetCommState(const Dcb& dcb) override {
    termios settings{};
    if (::tcgetattr(fd(), &settings) != 0) return failed(last_errno());
    if (!configure_termios(dcb, settings)) return failed(std::errc::invalid_argument);
    if (::tcsetattr(fd(), TCSANOW, &settings) != 0) return failed(last_errno());
    termios applied{};
    if (::tcgetattr(fd(), &applied) != 0) return failed(last_errno());
    if (dcb_from_termios(applied) != dcb) return failed(std::errc::not_supported);
    use_line(dcb);
    return true;
  }

  bool SetupComm(std::uint32_t, std::uint32_t) override {
    termios settings{};
    if (::tcgetattr(fd(), &settings) != 0) return failed(last_errno());
    return true;
  }

  bool EscapeCommFunction(Escape function) override {
    int bits = 0;
    switch (function) {
      case Escape::SETDTR:
        bits = TIOCM_DTR;
        if (::ioctl(fd(), TIOCMBIS, &bits) != 0) return failed(last_errno());
        return true;
      case Escape::CLRRTS:
        bits = TIOCM_RTS;
        if (::ioctl(fd(), TIOCMBIC, &bits) != 0) return failed(last_errno());
        return true;
    }
    return failed(std::errc::invalid_argument);
  }

 private:
  termios found_;
};

// A file that is no terminal stays open, as a port would, but nothing is ever written into it
// or taken from it: a regular file the operator named by mistake keeps its content, and a device
// such as /dev/zero cannot pass for a module. Every operation on it fails as "not a terminal".
class NotATerminal final : public Connection {
 public:
  explicit NotATerminal(FileDescriptor fd) : fd_(std::move(fd)) {}

  bool GetCommState(Dcb&) override { return refused(); }
  bool SetCommState(const Dcb&) override { return refused(); }
  bool SetupComm(std::uint32_t, std::uint32_t) override { return refused(); }
  bool SetCommTimeouts(const CommTimeouts&) override { return refused(); }
  bool EscapeCommFunction(Escape) override { return refused(); }
  bool WriteFile(std::span<const std::uint8_t>, std::size_t& written) override {
    written = 0;
    return refused();
  }
  bool ReadFile(std::span<std::uint8_t>, std::size_t& read) override {
    read = 0;
    return refused();
  }
  std::error_code last_error() const override { return last_error_; }

 private:
  bool refused() {
    last_error_ = std::make_error_code(std::errc::inappropriate_io_control_operation);
    return false;
  }

  FileDescriptor fd_;
  std::error_code last_error_;
};

}  // namespace

std::unique_ptr<Connection> TermiosPortLayer::CreateFile(const std::string& name,
                                                         std::error_code& error) {
  error.clear();
  if (name.empty()) {
    error = std::make_error_code(std::errc::no_such_file_or_directory);
    return nullptr;
  }
  if (name.find('\0') != std::string::npos) {
    error = std::make_error_code(std::errc::invalid_argument);
    return nullptr;
  }
  // O_NONBLOCK: no wait for a carrier at open, and reads that tell "nothing yet" from "hung up".
  // O_NOCTTY: a hang-up must not send SIGHUP to the program.
  const std::string path = device_path(name);
  FileDescriptor fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    error = last_errno();
    return nullptr;
  }
  // A file that is no terminal opens, and GetCommState reports that case. It is not locked either:
  // nothing is ever done with it, and a lock on a shared file such as /dev/null would only stand in
  // the way of other programs.
  const std::optional<termios> found = terminal_settings(fd.get());
  if (!found) return std::make_unique<NotATerminal>(std::move(fd));
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    error = last_errno();
    return nullptr;
  }
  // The flock and the exclusive flag keep out only those who come later, or lock too: a program
  // that already has the port open without a lock would read the module's replies as well.
  if (other_holder(holders_, fd.get(), path)) {
    error = std::make_error_code(std::errc::device_or_resource_busy);
    return nullptr;
  }
  auto lock_file = std::make_unique<PortLockFile>(holders_, path, error);
  if (error) return nullptr;
  ::ioctl(fd.get(), TIOCEXCL);
  return std::make_unique<TermiosConnection>(std::move(fd), *found, std::move(lock_file));
}

bool TermiosPortLayer::BuildCommDCB(const std::string& mode, Dcb& dcb) {
  return apply_mode_text(mode, dcb);
}

}  // namespace kelvra::serial
