#include "serial/port_holders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "posix/file_descriptor.hpp"
#include "posix/whole_number.hpp"

namespace kelvra::serial {

namespace fs = std::filesystem;

namespace {

// The kernel's numbers: pseudo-terminal slaves take majors 136 to 143, and the master side is
// opened through character device 5:2.
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kPtySlaveMajors = 8;

bool is_pty_master(dev_t device) {
  return major(device) == 5 && minor(device) == 2;
}

// A decimal number after optional blanks, ending the text or followed by a newline.
std::optional<pid_t> decimal_number(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  text = text.substr(0, text.find('\n'));
  const auto number = whole_number(text, 0, std::numeric_limits<pid_t>::max());
  if (!number) return std::nullopt;
  return static_cast<pid_t>(*number);
}

bool alive(const HolderPlaces& places, pid_t pid) {
  std::error_code error;
  return fs::exists(places.proc / std::to_string(pid), error);
}

// A live process other than this one that the lock file names, or 0 for a lock file that cannot
// be read.
std::optional<pid_t> live_other(const HolderPlaces& places, const fs::path& lock_file) {
  const LockFileReading reading = read_lock_file(lock_file);
  if (reading.kind == LockFileReading::Kind::Unreadable) return 0;
  if (reading.kind != LockFileReading::Kind::Pid || reading.pid == ::getpid() ||
      !alive(places, reading.pid)) {
    return std::nullopt;
  }
  return reading.pid;
}

// The index N of /dev/pts/N for a pseudo-terminal slave device; none for any other device.
std::optional<unsigned> pty_index(dev_t device) {
  const unsigned major_number = major(device);
  if (major_number < kFirstPtySlaveMajor || major_number >= kFirstPtySlaveMajor + kPtySlaveMajors) {
    return std::nullopt;
  }
  return (major_number - kFirstPtySlaveMajor) * 256 + minor(device);
}

std::optional<struct stat> character_device(const fs::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) return std::nullopt;
  return status;
}

// Whether two open files are the same terminal. A container's own devpts hands out the numbers
// the host's does, so a pseudo-terminal is the same only in the same devpts (the file system the
// node lives on); a real device is one device whatever node names it.
bool same_terminal(const struct stat& open, const struct stat& port) {
  if (open.st_rdev != port.st_rdev) return false;
  return !pty_index(port.st_rdev) || open.st_dev == port.st_dev;
}

// Whether the master side of pseudo-terminal `index` is the file open on `fd_info`'s descriptor.
bool is_master_of(const fs::path& fd_info, unsigned index) {
  std::ifstream in(fd_info);
  std::string line;
  while (std::getline(in, line)) {
    constexpr std::string_view kKey = "tty-index:";
    if (line.compare(0, kKey.size(), kKey) != 0) continue;
    const std::optional<pid_t> value = decimal_number(std::string_view(line).substr(kKey.size()));
    return value && static_cast<unsigned>(*value) == index;
  }
  return false;
}

// Whether the process has the device open, with the far end of a pseudo-terminal counting as not
// having it. A process whose descriptors cannot be listed is taken as not having it.
bool has_open(const fs::path& process, const struct stat& port) {
  const std::optional<unsigned> index = pty_index(port.st_rdev);
  bool opened = false;
  bool far_end = false;
  std::error_code error;
  for (fs::directory_iterator fd(process / "fd", error), end; !error && fd != end;
       fd.increment(error)) {
    const std::optional<struct stat> open_file = character_device(fd->path());
    if (!open_file) continue;
    if (same_terminal(*open_file, port)) opened = true;
    if (index && is_pty_master(open_file->st_rdev) &&
        is_master_of(process / "fdinfo" / fd->path().filename(), *index)) {
      far_end = true;
    }
  }
  return opened && !far_end;
}

}  // namespace

LockFileReading read_lock_file(const fs::path& lock_file) {
  LockFileReading reading;
  // O_NONBLOCK: a FIFO put in the lock file's place must not hold the opening up.
  const posix::FileDescriptor in(::open(lock_file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  char content[64];
  const ssize_t length = in ? ::read(in.get(), content, sizeof content) : -1;
  if (length < 0) {
    if (!in && errno == ENOENT) return reading;
    reading.kind = LockFileReading::Kind::Unreadable;
    reading.error = std::error_code(errno, std::generic_category());
    return reading;
  }
  const std::string_view text(content, static_cast<std::size_t>(length));
  std::optional<pid_t> pid = decimal_number(text);
  if (!pid && text.size() == sizeof(std::int32_t)) {
    std::int32_t binary = 0;
    std::memcpy(&binary, text.data(), sizeof binary);
    pid = binary;
  }
  if (pid && *pid > 0) {
    reading.kind = LockFileReading::Kind::Pid;
    reading.pid = *pid;
  }
  return reading;
}

fs::path lock_file_of(const HolderPlaces& places, const std::string& device_path) {
  std::error_code error;
  fs::path device = fs::canonical(device_path, error);
  if (error) device = device_path;
  return places.lock_folder / ("LCK.." + device.filename().string());
}

std::optional<pid_t> other_holder(const HolderPlaces& places, int fd,
                                  const std::string& device_path) {
  if (const std::optional<pid_t> pid = live_other(places, lock_file_of(places, device_path))) {
    return pid;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return std::nullopt;
  const std::string self = std::to_string(::getpid());
  std::error_code error;
  for (fs::directory_iterator entry(places.proc, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    const std::optional<pid_t> pid = decimal_number(name);
    if (!pid || name != std::to_string(*pid) || name == self) continue;
    if (has_open(entry->path(), status)) return pid;
  }
  return std::nullopt;
}

// The file is written whole under a name of this process's own, then linked into place, so that
// no reader ever finds it empty or half written, and of two programs only one can link it.
PortLockFile::PortLockFile(const HolderPlaces& places, const std::string& device_path,
                           std::error_code& error) {
  error.clear();
  const fs::path lock_file = lock_file_of(places, device_path);
  const fs::path draft = places.lock_folder / ("LCK..draft." + std::to_string(::getpid()));
  char content[16];
  const int length = std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(::getpid()));
  {
    const posix::FileDescriptor out(
        ::open(draft.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!out) return;
    const bool written = ::write(out.get(), content, static_cast<std::size_t>(length)) == length;
    ::fchmod(out.get(), 0644);
    if (!written) {
      ::unlink(draft.c_str());
      return;
    }
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (::link(draft.c_str(), lock_file.c_str()) == 0) {
      path_ = lock_file;
      break;
    }
    if (errno != EEXIST) break;
    if (live_other(places, lock_file)) {
      error = std::make_error_code(std::errc::device_or_resource_busy);
      break;
    }
    ::unlink(lock_file.c_str());
  }
  ::unlink(draft.c_str());
}

PortLockFile::~PortLockFile() {
  if (path_.empty()) return;
  const LockFileReading reading = read_lock_file(path_);
  if (reading.kind == LockFileReading::Kind::Pid && reading.pid == ::getpid()) {
    ::unlink(path_.c_str());
  }
}

}  // namespace kelvra::serial
