#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "posix/file_descriptor.hpp"
#include "serial/host_resolver.hpp"
#include "serial/server_lock.hpp"

namespace kelvra::server {

// How many clients one listener serves at once, and how long one of them may stay quiet.
struct ClientLimits {
  std::size_t most_clients;
  // A client that has sent nothing for this long and has no frame waiting is closed; nothing: a
  // quiet client stays as long as it likes.
  std::optional<std::chrono::milliseconds> idle;
};

// Where the server takes clients: a local socket with the port's permissions, and TCP addresses on
// request. A listener can be closed and made again, so that while the module's link is down a
// client's opening is refused at once.
class Listener {
 public:
  virtual ~Listener() = default;
  // Starts listening; false with `error` set when it cannot.
  virtual bool open(std::error_code& error) = 0;
  // Stops listening: a client trying to connect now is refused.
  virtual void close() = 0;
  // The listening descriptor; -1 while closed.
  virtual int fd() const = 0;
  virtual const std::string& name() const = 0;
  virtual ClientLimits limits() const = 0;
};

// The process at the other end of a connected local socket; nothing for a TCP connection, which has
// no credentials to give.
std::optional<pid_t> peer_pid(int fd);

// Binds and listens on a local stream socket at `path`, mode 0660 and owned by `group` when one is
// given, made so that nobody can connect before both are set. Nothing, with `error` set, when it
// cannot; a file made at the path is then removed.
posix::FileDescriptor listen_local(const std::string& path, std::optional<gid_t> group,
                                   std::error_code& error);

// A local stream socket at `path`, mode 0660, owned by `group` when one is given. Its first opening
// takes the socket's lock (serial::ServerLock), held until the listener goes, through every link
// failure: a socket left at the path by a server that has gone is replaced; one whose lock another
// server holds, or a file that is no socket, is not (EADDRINUSE, EEXIST). The file is removed when
// the listener goes.
class UnixListener final : public Listener {
 public:
  // The local users are few and known, and the panel holds a quiet connection for hours: many
  // clients, no idle time-out.
  static constexpr ClientLimits kLimits{64, std::nullopt};

  UnixListener(std::string path, std::optional<gid_t> group)
      : path_(std::move(path)), group_(group) {}
  UnixListener(const UnixListener&) = delete;
  UnixListener& operator=(const UnixListener&) = delete;
  ~UnixListener() override { remove(); }

  bool open(std::error_code& error) override;
  // The socket file stays, so that clients looking for the server still find it and are refused.
  void close() override { socket_ = posix::FileDescriptor(); }
  // Closes and removes the socket file.
  void remove();
  int fd() const override { return socket_.get(); }
  const std::string& name() const override { return path_; }
  ClientLimits limits() const override { return kLimits; }

 private:
  std::string path_;
  std::optional<gid_t> group_;
  serial::ServerLock lock_;
  posix::FileDescriptor socket_;
  bool made_file_ = false;
};

// A TCP address, "HOST:PORT" (an IPv6 address in brackets), at the first of the host's addresses
// that the resolver gives.
class TcpListener final : public Listener {
 public:
  // Anyone on the network may connect: fewer clients, and a connection that says nothing for a
  // minute is closed, so that idle connections cannot lock the others out.
  static constexpr ClientLimits kLimits{16, std::chrono::seconds(60)};

  explicit TcpListener(std::string host_port) : host_port_(std::move(host_port)) {}

  // Checks the address and looks the host up; false with `error` set when it names nothing.
  bool resolve(std::error_code& error);
  // True when the address is a loopback one, which no other machine can reach.
  bool loopback_only() const;

  bool open(std::error_code& error) override;
  void close() override { socket_ = posix::FileDescriptor(); }
  int fd() const override { return socket_.get(); }
  const std::string& name() const override { return host_port_; }
  ClientLimits limits() const override { return kLimits; }

 private:
  std::string host_port_;
  std::optional<serial::SocketAddress> address_;
  posix::FileDescriptor socket_;
};

}  // namespace kelvra::server
