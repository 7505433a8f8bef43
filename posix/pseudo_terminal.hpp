#pragma once

#include <string>

#include "posix/file_descriptor.hpp"

namespace kelvra::posix {

// A new pseudo-terminal: the master, held here, and the path of its slave, which stands in for a
// serial device. Bytes written to the master before anyone opens the slave wait for the opener.
struct PseudoTerminal {
  FileDescriptor master;
  std::string slave_path;
};

// The master is opened O_RDWR | O_NOCTTY | O_CLOEXEC and `flags` (O_NONBLOCK, say). Throws
// std::system_error when the system has none to give.
PseudoTerminal open_pseudo_terminal(int flags = 0);

}  // namespace kelvra::posix
