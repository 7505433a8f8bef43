#include "serial/server_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace kelvra::serial {

namespace {

flock whole_file(short type) {
  flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

}  // namespace

std::string server_lock_path(const std::string& socket_path) {
  return socket_path + ".lock";
}

bool server_holds(const std::string& socket_path) {
  const posix::FileDescriptor file(
      ::open(server_lock_path(socket_path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!file) return errno != ENOENT;
  flock lock = whole_file(F_WRLCK);
  if (::fcntl(file.get(), F_OFD_GETLK, &lock) != 0) return true;
  return lock.l_type != F_UNLCK;
}

bool ServerLock::take(const std::string& socket_path, std::error_code& error) {
  const std::string path = server_lock_path(socket_path);
  posix::FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!file) return error = {errno, std::generic_category()}, false;
  flock lock = whole_file(F_WRLCK);
  if (::fcntl(file.get(), F_OFD_SETLK, &lock) != 0) {
    const int code = errno == EACCES || errno == EAGAIN ? EWOULDBLOCK : errno;
    return error = {code, std::generic_category()}, false;
  }
  // Every client may look at the lock, whatever the server's umask; the file holds nothing.
  ::fchmod(file.get(), 0644);
  file_ = std::move(file);
  return true;
}

}  // namespace kelvra::serial
