#include "server/listeners.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "serial/tcp_name.hpp"

namespace kelvra::server {

namespace {

std::error_code last_errno() {
  return {errno, std::generic_category()};
}

constexpr int kBacklog = 64;

bool fill_unix_address(const std::string& path, sockaddr_un& address, std::error_code& error) {
  address = {};
  address.sun_family = AF_UNIX;
  // The path needs room for its terminating zero: with Linux's 108 bytes of sun_path, 107
  // characters fit and 108 are refused. An empty path gets the same error.
  if (path.empty() || path.size() >= sizeof(address.sun_path)) {
    error = std::make_error_code(std::errc::filename_too_long);
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

std::optional<pid_t> peer_pid(int fd) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || credentials.pid <= 0) {
    return std::nullopt;
  }
  return credentials.pid;
}

posix::FileDescriptor listen_local(const std::string& path, std::optional<gid_t> group,
                                   std::error_code& error) {
  sockaddr_un address;
  if (!fill_unix_address(path, address, error)) return {};
  posix::FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket) return error = last_errno(), posix::FileDescriptor();
  // Made with no access for anyone but the owner, so that nobody connects before the group and mode
  // are right.
  const mode_t old_mask = ::umask(0177);
  const int bound =
      ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  const int bind_errno = errno;
  ::umask(old_mask);
  if (bound != 0) return error = {bind_errno, std::generic_category()}, posix::FileDescriptor();
  if ((group && ::chown(path.c_str(), static_cast<uid_t>(-1), *group) != 0) ||
      ::chmod(path.c_str(), 0660) != 0 || ::listen(socket.get(), kBacklog) != 0) {
    error = last_errno();
    ::unlink(path.c_str());
    return {};
  }
  return socket;
}

bool UnixListener::open(std::error_code& error) {
  close();
  sockaddr_un address;
  if (!fill_unix_address(path_, address, error)) return false;
  struct stat found {};
  const bool exists = ::lstat(path_.c_str(), &found) == 0;
  if (exists && !S_ISSOCK(found.st_mode)) {
    error = std::make_error_code(std::errc::file_exists);
    return false;
  }
  if (!lock_.held() && !lock_.take(path_, error)) {
    if (error == std::errc::operation_would_block) {
      error = std::make_error_code(std::errc::address_in_use);
    }
    return false;
  }
  // With the lock ours, a socket at the path is one a server that has ended left, or our own.
  if (exists) ::unlink(path_.c_str());

  socket_ = listen_local(path_, group_, error);
  made_file_ = static_cast<bool>(socket_);
  return made_file_;
}

void UnixListener::remove() {
  close();
  if (made_file_) ::unlink(path_.c_str());
  made_file_ = false;
}

bool TcpListener::resolve(std::error_code& error) {
  const auto name = serial::parse_tcp_name(std::string(serial::kTcpPrefix) + host_port_, error);
  if (!name) return false;
  const auto addresses = serial::resolve_host(
      *name, std::chrono::steady_clock::now() + std::chrono::seconds(5), error);
  if (addresses.empty()) return false;
  address_ = addresses.front();
  return true;
}

bool TcpListener::loopback_only() const {
  if (!address_) return false;
  if (address_->family() == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address_->get());
    // All addresses whose first byte is 127 are loopback: the bytes 127, 0, 0, 1 are 0x7F000001 in
    // host order, and the shift leaves 0x7F.
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (address_->family() == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address_->get());
    if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
    // An IPv4 address in IPv6 form keeps its four bytes at 12 to 15, so byte 12 is the one to
    // compare.
    return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

bool TcpListener::open(std::error_code& error) {
  close();
  if (!address_)
    return error = std::make_error_code(std::errc::destination_address_required), false;
  posix::FileDescriptor socket(
      ::socket(address_->family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket) return error = last_errno(), false;
  const int on = 1;
  // The port is taken again after every link failure; connections of the last time that are still
  // closing must not stop that.
  ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  // Keeps an IPv6 socket from taking IPv4 clients too, so that an IPv4 listener can hold the same
  // port beside it.
  if (address_->family() == AF_INET6) {
    ::setsockopt(socket.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
  }
  if (::bind(socket.get(), address_->get(), address_->length) != 0 ||
      ::listen(socket.get(), kBacklog) != 0) {
    return error = last_errno(), false;
  }
  socket_ = std::move(socket);
  return true;
}

}  // namespace kelvra::server
