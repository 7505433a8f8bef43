#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "posix/file_descriptor.hpp"
#include "serial/host_resolver.hpp"
#include "serial/server_lock.hpp"

namespace kelvra::server {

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
};

// A local stream socket at `path`, mode 0660, owned by `group` when one is given. Its first opening
// takes the socket's lock (serial::ServerLock), held until the listener goes, through every link
// failure: a socket left at the path by a server that has gone is replaced; one whose lock another
// server holds, or a file that is no socket, is not (EADDRINUSE, EEXIST). The file is removed when
// the listener goes.
class UnixListener final : public Listener {
 public:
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
  explicit TcpListener(std::string host_port) : host_port_(std::move(host_port)) {}

  // Checks the address and looks the host up; false with `error` set when it names nothing.
  bool resolve(std::error_code& error);
  // True when the address is a loopback one, which no other machine can reach.
  bool loopback_only() const;

  bool open(std::error_code& error) override;
  void close() override { socket_ = posix::FileDescriptor(); }
  int fd() const override { return socket_.get(); }
  const std::string& name() const override { return host_port_; }

 private:
  std::string host_port_;
  std::optional<serial::SocketAddress> address_;
  posix::FileDescriptor socket_;
};

}  // namespace kelvra::server
