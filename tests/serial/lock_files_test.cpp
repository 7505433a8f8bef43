// The lock files of other programs, in every form they come: the decimal pid of today's programs,
// the 4-byte binary pid of older ones, a file that cannot be read, and text that names no process.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "posix/scratch_folder.hpp"
#include "serial/port_holders.hpp"
#include "serial/termios_port.hpp"
#include "tests/support/pty_pair.hpp"

namespace kelvra::serial {
namespace {

namespace fs = std::filesystem;
using Kind = LockFileReading::Kind;

// The number of a process that has ended and been reaped.
pid_t gone_pid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

std::string decimal(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

std::string binary(pid_t pid) {
  const std::int32_t value = pid;
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

std::string content_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LockFiles, EachFormIsReadAndTheOpeningHonoursIt) {
  // Process 1 is always running, and is never the test.
  const pid_t live = 1;
  const pid_t gone = gone_pid();
  struct Row {
    const char* name;
    std::string content;  // written as the lock file; none: a folder stands in its place
    Kind kind;
    pid_t pid;
    bool opens;
  };
  const std::vector<Row> rows = {
      {"decimal, live", decimal(live), Kind::Pid, live, false},
      {"decimal without padding or newline, live", "1", Kind::Pid, live, false},
      {"decimal, gone", decimal(gone), Kind::Pid, gone, true},
      {"binary, live", binary(live), Kind::Pid, live, false},
      {"binary, gone", binary(gone), Kind::Pid, gone, true},
      {"unreadable", "", Kind::Unreadable, 0, false},
      {"garbage", "held by me\n", Kind::None, 0, true},
      {"empty", "\n", Kind::None, 0, true},
      {"a negative number", decimal(-5), Kind::None, 0, true},
      {"binary zero", binary(0), Kind::None, 0, true},
  };

  const testing::PtyPair pty;
  const posix::ScratchFolder folder;
  const HolderPlaces places{.proc = "/proc", .lock_folder = folder.path()};
  TermiosPortLayer ports(places);
  const fs::path lock_file = lock_file_of(places, pty.slave_path());
  EXPECT_EQ(read_lock_file(lock_file).kind, Kind::None) << "no lock file";

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(lock_file);
    const bool unreadable = row.kind == Kind::Unreadable;
    if (unreadable) {
      // A folder cannot be read even by root, whom no file mode stops.
      fs::create_directory(lock_file);
    } else {
      std::ofstream(lock_file, std::ios::binary) << row.content;
    }

    const LockFileReading reading = read_lock_file(lock_file);
    EXPECT_EQ(reading.kind, row.kind);
    EXPECT_EQ(reading.pid, row.pid);
    EXPECT_EQ(static_cast<bool>(reading.error), unreadable) << reading.error.message();

    std::error_code error;
    const std::unique_ptr<Connection> held = ports.CreateFile(pty.slave_path(), error);
    EXPECT_EQ(held != nullptr, row.opens);
    if (row.opens) {
      EXPECT_EQ(content_of(lock_file), decimal(::getpid())) << "the stale file is replaced";
    } else {
      EXPECT_EQ(error, std::errc::device_or_resource_busy);
      EXPECT_EQ(fs::is_directory(lock_file), unreadable);
      if (!unreadable) {
        EXPECT_EQ(content_of(lock_file), row.content) << "left alone";
      }
    }
  }
  fs::remove_all(lock_file);
}

}  // namespace
}  // namespace kelvra::serial
