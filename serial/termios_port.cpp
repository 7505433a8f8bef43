#include "serial/termios_port.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <utility>

#include "serial/file_descriptor.hpp"
#include "serial/line_timing.hpp"
#include "serial/mode_text.hpp"
#include "serial/termios_settings.hpp"
#include "serial/timed_io.hpp"

namespace kelvra::serial {

namespace {

class TermiosConnection final : public Connection {
 public:
  explicit TermiosConnection(FileDescriptor fd) : fd_(std::move(fd)) {}
  // The exclusive flag outlives this file while any other opener keeps the terminal open.
  ~TermiosConnection() override { ::ioctl(fd_.get(), TIOCNXCL); }
  TermiosConnection(const TermiosConnection&) = delete;
  TermiosConnection& operator=(const TermiosConnection&) = delete;

  bool GetCommState(Dcb& dcb) override {
    termios settings{};
    if (::tcgetattr(fd_.get(), &settings) != 0) return false;
    dcb = dcb_from_termios(settings);
    return true;
  }

  // tcsetattr succeeds when any part of the change took, and a driver quietly keeps what its line
  // cannot do (a pseudo-terminal stays at 8 bits, no parity), so the outcome is read back.
  bool SetCommState(const Dcb& dcb) override {
    termios settings{};
    if (::tcgetattr(fd_.get(), &settings) != 0) return false;
    if (!configure_termios(dcb, settings)) return false;
    if (::tcsetattr(fd_.get(), TCSANOW, &settings) != 0) return false;
    termios applied{};
    if (::tcgetattr(fd_.get(), &applied) != 0) return false;
    if (dcb_from_termios(applied) != dcb) return false;
    shortest_interval_ms_ = shortest_read_interval_ms(dcb);
    return true;
  }

  bool SetupComm(std::uint32_t, std::uint32_t) override {
    termios settings{};
    return ::tcgetattr(fd_.get(), &settings) == 0;
  }

  bool SetCommTimeouts(const CommTimeouts& timeouts) override {
    timeouts_ = timeouts;
    return true;
  }

  bool EscapeCommFunction(Escape function) override {
    int bits = 0;
    switch (function) {
      case Escape::SETDTR:
        bits = TIOCM_DTR;
        return ::ioctl(fd_.get(), TIOCMBIS, &bits) == 0;
      case Escape::CLRRTS:
        bits = TIOCM_RTS;
        return ::ioctl(fd_.get(), TIOCMBIC, &bits) == 0;
    }
    return false;
  }

  bool WriteFile(std::span<const std::uint8_t> data, std::size_t& written) override {
    return timed_write(fd_.get(), data, timeouts_, written);
  }

  bool ReadFile(std::span<std::uint8_t> buffer, std::size_t& read) override {
    return timed_read(fd_.get(), buffer,
                      with_read_interval_at_least(timeouts_, shortest_interval_ms_), read);
  }

 private:
  FileDescriptor fd_;
  CommTimeouts timeouts_{};
  std::uint32_t shortest_interval_ms_ = 0;
};

}  // namespace

std::string device_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  return "/dev/" + name;
}

std::unique_ptr<Connection> TermiosPortLayer::CreateFile(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return nullptr;
  // O_NONBLOCK: no wait for a carrier at open, and reads that tell "nothing yet" from "hung up".
  // O_NOCTTY: a hang-up must not send SIGHUP to the program.
  FileDescriptor fd(::open(device_path(name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return nullptr;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return nullptr;
  // Fails on a file that is no terminal; GetCommState reports that case.
  ::ioctl(fd.get(), TIOCEXCL);
  return std::make_unique<TermiosConnection>(std::move(fd));
}

bool TermiosPortLayer::BuildCommDCB(const std::string& mode, Dcb& dcb) {
  return apply_mode_text(mode, dcb);
}

}  // namespace kelvra::serial
