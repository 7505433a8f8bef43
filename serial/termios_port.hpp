#pragma once

#include <memory>
#include <string>

#include "serial/port_holders.hpp"
#include "serial/port_layer.hpp"
#include "serial/port_names.hpp"

namespace kelvra::serial {

// The port layer on Linux terminals.
//
// CreateFile opens an existing device only (device_path(name)), for exclusive use: a flock that any
// second opener is refused, root included, and TIOCEXCL, which also keeps out programs that do not
// flock. A terminal that another program already holds (port_holders.hpp: its live lock file, or
// the device open in another process that is not the far end of a pseudo-terminal) is refused with
// EBUSY. While a connection holds a terminal, it keeps the device's UUCP lock file, for terminal
// programs that honour the convention. The empty name, and a name holding a NUL character (no path
// can), open nothing. A file that opens but is no
// terminal is held without a lock or a terminal request, and every operation on it fails (ENOTTY):
// nothing is written into it or read from it.
//
// A connection leaves its terminal as it found it: the line settings found at the opening are put
// back when it goes, after the output still queued has been dropped, so that closing never waits
// on a stuck line.
//
// Reads, writes and their time-outs are those of FdConnection (fd_connection.hpp).
//
// SetupComm has no counterpart here (the kernel sizes its own queues) and succeeds on a live
// terminal. EscapeCommFunction fails on a line without modem control lines, a pseudo-terminal
// among them.
class TermiosPortLayer final : public PortLayer {
 public:
  explicit TermiosPortLayer(HolderPlaces holders = {}) : holders_(std::move(holders)) {}

  std::unique_ptr<Connection> CreateFile(const std::string& name, std::error_code& error) override;
  bool BuildCommDCB(const std::string& mode, Dcb& dcb) override;

 private:
  HolderPlaces holders_;
};

}  // namespace kelvra::serial
