#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace kelvra::serial {

// Where the holders of a terminal device are looked for: the process table and the folder of the
// UUCP lock files. A running machine's own unless a test points them elsewhere.
struct HolderPlaces {
  std::filesystem::path proc = "/proc";
  std::filesystem::path lock_folder = "/run/lock";
};

// The UUCP lock file of the device that `device_path` leads to, a link followed: LCK.. and the
// device's own name ("/dev/COM6" leading to /dev/ttyUSB0 gives LCK..ttyUSB0), as serial programs
// that honour the convention name it.
std::filesystem::path lock_file_of(const HolderPlaces& places, const std::string& device_path);

// What a lock file says of the process that holds the device.
struct LockFileReading {
  enum class Kind {
    None,        // no lock file, or one that names no process: stale
    Pid,         // it names `pid`
    Unreadable,  // it is there but cannot be read (`error` says why)
  };
  Kind kind = Kind::None;
  pid_t pid = 0;
  std::error_code error;
};

// The lock file's content: the pid in ASCII decimal, as current programs write it, or the old
// binary form, the pid as 4 bytes in the machine's order. A file that names a process in neither
// form is stale. One that cannot be read may well be a live program's, so it counts as held.
LockFileReading read_lock_file(const std::filesystem::path& lock_file);

// Another program that holds the terminal device `fd` is open on, by the rules Linux serial
// programs follow: a live lock file naming another process, or another process that has the device
// open (as fuser finds it). The process that holds a pseudo-terminal's master side is the line's
// far end, not a competitor, and is left out; so are processes that cannot be inspected. A lock
// file whose process is gone is stale and holds nothing; one that cannot be read holds the device
// for a process unknown, given as pid 0. Locks taken with flock, and the terminal's exclusive
// flag, are the opening's own business.
std::optional<pid_t> other_holder(const HolderPlaces& places, int fd,
                                  const std::string& device_path);

// This process's lock file on a device while it holds it: made at once, replacing a stale one,
// and removed when this goes if it still names this process.
class PortLockFile {
 public:
  // The lock file of the device for this process. When another live process's lock file, or one
  // that cannot be read, stands in the way, `error` is EBUSY and nothing is made. A folder where no
  // lock file can be made (none there, or not writable for this user) makes none: the opening still
  // keeps others out with its flock and the exclusive flag.
  PortLockFile(const HolderPlaces& places, const std::string& device_path, std::error_code& error);
  ~PortLockFile();
  PortLockFile(const PortLockFile&) = delete;
  PortLockFile& operator=(const PortLockFile&) = delete;

  // The file made, empty when none was.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kelvra::serial
