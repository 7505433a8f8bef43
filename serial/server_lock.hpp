#pragma once

#include <string>
#include <system_error>

#include "posix/file_descriptor.hpp"

namespace kelvra::serial {

// The file beside a server's socket whose lock the server holds for its whole life: the socket's
// path and ".lock".
std::string server_lock_path(const std::string& socket_path);

// Whether a running server holds the lock of the socket at `socket_path`. A server that has lost
// its module's link keeps it, so its clients are refused rather than opening the port under it; a
// socket whose lock nobody holds was left by a server that has ended (killed, crashed). A lock
// file that exists but cannot be read counts as held, since nothing says the server has ended.
bool server_holds(const std::string& socket_path);

// The lock a server takes before it listens on its socket, an open file description lock on the
// lock file (one a query can test without taking it, so that a client looking never stops a
// server from starting). The kernel lets go when the process ends, however it ends.
class ServerLock {
 public:
  ServerLock() = default;
  // False with `error` set when the file cannot be made or opened, or EWOULDBLOCK when another
  // process holds the lock.
  bool take(const std::string& socket_path, std::error_code& error);
  bool held() const { return static_cast<bool>(file_); }

 private:
  posix::FileDescriptor file_;
};

}  // namespace kelvra::serial
