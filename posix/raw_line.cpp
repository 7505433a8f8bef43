/*
 * Reads the terminal's current settings, changes those the line needs and writes them back,
 * stopping at the first call that fails.
 */
#include "posix/raw_line.hpp"

#include <termios.h>

#include "posix/error.hpp"

namespace kelvra::posix {

std::error_code set_raw_9600_8n1(int fd) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return last_errno();
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  // cfmakeraw leaves the stop bits and hardware flow control as they were.
  tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | CRTSCTS);
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, B9600) != 0 || ::cfsetospeed(&tio, B9600) != 0) return last_errno();
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return last_errno();
  return {};
}

}  // namespace kelvra::posix
