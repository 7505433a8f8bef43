#pragma once

#include <optional>
#include <string>
#include <utility>

#include "posix/file_descriptor.hpp"

namespace kelvra::sim {

// The simulator's end of the line. For a pseudo-terminal `io` is the master and `held` the slave,
// which the simulator keeps open itself so that the panel may close and reopen the port without
// hanging the line up. Failures to open throw std::system_error.
class Port {
 public:
  static Port pseudo_terminal();
  // A serial device, locked for exclusive use and set raw at 9600 baud, 8N1.
  static Port device(const std::string& path);

  int fd() const { return io_.get(); }
  // Readable when someone closed the pseudo-terminal (none for a device); then call
  // after_close().
  int close_watch() const { return close_watch_.get(); }
  // What a serial adapter's terminal does when its last user closes it: the exclusive mode that
  // user set goes, so that a holder killed without cleaning up does not lock the next one out.
  // The simulator's own hold on the terminal does not count as a use.
  void after_close() const;
  const std::string& name() const { return name_; }
  // Bytes sent that the panel has not read yet (pseudo-terminals only).
  std::optional<int> unread() const;

 private:
  posix::FileDescriptor io_;
  posix::FileDescriptor held_;
  posix::FileDescriptor close_watch_;
  std::string name_;
};

// A symbolic link kept pointing at the current port, as /dev/serial/by-id names a real adapter.
// It is removed when the port goes (point_at_nothing) and on destruction.
class PortLink {
 public:
  explicit PortLink(std::string path) : path_(std::move(path)) {}
  PortLink(const PortLink&) = delete;
  PortLink& operator=(const PortLink&) = delete;
  ~PortLink() { point_at_nothing(); }

  // Replaces the link in one step; throws std::system_error, or std::runtime_error when the path
  // holds something that is not a symbolic link.
  void point_at(const std::string& target);
  // Removes the link if it is still the one made here.
  void point_at_nothing() noexcept;

 private:
  std::string path_;
  std::string target_;
};

}  // namespace kelvra::sim
