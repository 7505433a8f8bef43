/*
 * Opens a pseudo-terminal master, then grants and unlocks its slave, which must happen before
 * anyone opens the slave, and last looks up its path. If a later step throws, the FileDescriptor
 * closes the master.
 */
#include "posix/pseudo_terminal.hpp"

#include <fcntl.h>
#include <stdlib.h>

#include <system_error>

#include "posix/error.hpp"

namespace kelvra::posix {

PseudoTerminal open_pseudo_terminal(int flags) {
  PseudoTerminal pty{FileDescriptor(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | flags)), {}};
  if (!pty.master) throw std::system_error(last_errno(), "posix_openpt");
  if (::grantpt(pty.master.get()) != 0 || ::unlockpt(pty.master.get()) != 0) {
    throw std::system_error(last_errno(), "cannot unlock the pseudo-terminal");
  }
  char name[128];
  // ptsname_r returns its error number and fills the caller's buffer.
  if (const int error = ::ptsname_r(pty.master.get(), name, sizeof name); error != 0) {
    throw std::system_error(error, std::generic_category(), "cannot name the pseudo-terminal");
  }
  pty.slave_path = name;
  return pty;
}

}  // namespace kelvra::posix
