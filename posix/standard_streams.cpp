/*
 * Goes upwards because open takes the lowest free number, here the closed stream's own.
 */
#include "posix/standard_streams.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace kelvra::posix {

void fill_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0) ::open("/dev/null", O_RDONLY);
  }
}

}  // namespace kelvra::posix
