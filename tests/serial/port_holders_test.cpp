// A port that another program holds is refused, by the rules Linux serial programs follow, and a
// port the layer holds carries its UUCP lock file for exactly as long as it is held.

#include "serial/port_holders.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "posix/file_descriptor.hpp"
#include "posix/scratch_folder.hpp"
#include "serial/serial_link.hpp"
#include "serial/termios_port.hpp"
#include "tests/support/pty_pair.hpp"

namespace kelvra::serial {
namespace {

namespace fs = std::filesystem;
using posix::FileDescriptor;
using testing::PtyPair;

// Another process that holds what it is given until it goes: the descriptors named, inherited
// from the test, and the files it opens itself, after `prepare` (which may make it a container's
// process) succeeded. Every other descriptor of the test is closed in it, so that it does not also
// hold the test's own pseudo-terminal master.
class OtherProcess {
 public:
  explicit OtherProcess(
      const std::vector<std::string>& opens, std::vector<int> keeps = {},
      const std::function<bool()>& prepare = [] { return true; }) {
    int ready[2];
    int go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
    keeps.push_back(ready[1]);
    keeps.push_back(go[0]);
    pid_ = ::fork();
    if (pid_ == 0) {
      for (int fd = 3; fd < 1024; ++fd) {
        if (std::find(keeps.begin(), keeps.end(), fd) == keeps.end()) ::close(fd);
      }
      if (!prepare()) ::_exit(1);
      for (const std::string& path : opens) {
        if (::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK) < 0) ::_exit(1);
      }
      const char byte = 1;
      if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
      char ignored;
      while (::read(go[0], &ignored, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    const FileDescriptor ready_end(ready[0]);
    go_ = FileDescriptor(go[1]);
    char byte = 0;
    if (pid_ < 0 || ::read(ready_end.get(), &byte, 1) != 1) pid_ = -1;
  }
  ~OtherProcess() {
    go_ = FileDescriptor();
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;

  // -1 when it could not be started or did not open its files.
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  FileDescriptor go_;
};

// In a mount namespace of its own with a devpts of its own, as in a container: opens the
// pseudo-terminal numbered `index` there and keeps only that terminal (its master closed, so that
// it is no far end either). False when the namespace cannot be made (not root).
bool hold_in_own_devpts(unsigned index) {
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("devpts", "/dev/pts", "devpts", 0, "newinstance,ptmxmode=0666") != 0) {
    return false;
  }
  std::vector<FileDescriptor> masters;
  for (unsigned opened = 0; opened <= index; ++opened) {
    masters.emplace_back(::open("/dev/pts/ptmx", O_RDWR | O_NOCTTY));
    if (!masters.back() || ::unlockpt(masters.back().get()) != 0) return false;
  }
  const std::string slave = "/dev/pts/" + std::to_string(index);
  return ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK) >= 0;
}

// The number of a process that has ended and been reaped.
pid_t gone_pid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

std::string content_of(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path) << content;
}

// What a lock file of the process holds, as the layer and other serial programs write it.
std::string lock_text(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

// Its members are public: the rows of the table below set up their holders through them.
class HeldByAnother : public ::testing::Test {
 public:
  HeldByAnother() : places{.proc = "/proc", .lock_folder = folder.path()}, ports(places) {}

  fs::path lock_file() const { return lock_file_of(places, pty.slave_path()); }

  PtyPair pty;
  PtyPair other_line;
  posix::ScratchFolder folder;
  HolderPlaces places;
  TermiosPortLayer ports;
};

TEST_F(HeldByAnother, LockFileIsNamedAfterTheDeviceALinkLeadsTo) {
  const fs::path link = folder / "COM6";
  fs::create_symlink(pty.slave_path(), link);
  const std::string device = fs::path(pty.slave_path()).filename().string();
  EXPECT_EQ(lock_file_of(places, link.string()), folder / ("LCK.." + device));
  EXPECT_EQ(lock_file_of(places, "/dev/ttyUSB7"), folder / "LCK..ttyUSB7");
}

// Each way of holding the port, set up by another process (or a lock file naming one) before the
// opening: whether the port opens, and what is left of the lock file while it is held.
TEST_F(HeldByAnother, EachWayOfHoldingThePort) {
  struct Row {
    const char* name;
    std::function<std::unique_ptr<OtherProcess>(HeldByAnother&)> hold;
    bool opens;
  };
  const std::vector<Row> rows = {
      {"nobody else", [](HeldByAnother&) { return nullptr; }, true},
      {"a plain opener",
       [](HeldByAnother& t) {
         return std::make_unique<OtherProcess>(std::vector{t.pty.slave_path()});
       },
       false},
      {"a live lock file",
       [](HeldByAnother& t) {
         auto other = std::make_unique<OtherProcess>(std::vector<std::string>{});
         write_file(t.lock_file(), lock_text(other->pid()));
         return other;
       },
       false},
      {"a stale lock file",
       [](HeldByAnother& t) {
         write_file(t.lock_file(), lock_text(gone_pid()));
         return nullptr;
       },
       true},
      {"the far end alone, with the port open too",
       [](HeldByAnother& t) {
         return std::make_unique<OtherProcess>(std::vector{t.pty.slave_path()},
                                               std::vector{t.pty.master()});
       },
       true},
      {"an opener that is the far end of another line",
       [](HeldByAnother& t) {
         return std::make_unique<OtherProcess>(std::vector{t.pty.slave_path()},
                                               std::vector{t.other_line.master()});
       },
       false},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(lock_file());
    std::unique_ptr<OtherProcess> other = row.hold(*this);
    if (other) {
      ASSERT_GT(other->pid(), 0);
    }
    const std::string lock_before = content_of(lock_file());

    std::error_code error;
    std::unique_ptr<Connection> held = ports.CreateFile(pty.slave_path(), error);
    EXPECT_EQ(held != nullptr, row.opens);
    if (!row.opens) {
      EXPECT_EQ(error, std::errc::device_or_resource_busy);
      EXPECT_EQ(content_of(lock_file()), lock_before) << "another's lock file is left alone";
      continue;
    }
    EXPECT_FALSE(error);
    EXPECT_EQ(content_of(lock_file()), lock_text(::getpid()));
    held.reset();
    EXPECT_FALSE(fs::exists(lock_file()));
  }
}

// The lock file goes with every close: a reopening puts it back, and the link's own end, as the
// program's, removes it.
TEST_F(HeldByAnother, LockFileLastsAsLongAsTheLinkHoldsThePort) {
  auto link = std::make_unique<SerialLink>(ports);
  ASSERT_TRUE(link->Abre_Porta(pty.slave_path()));
  EXPECT_EQ(content_of(lock_file()), lock_text(::getpid()));
  link->close();
  EXPECT_FALSE(fs::exists(lock_file()));

  ASSERT_TRUE(link->Abre_Porta(pty.slave_path()));
  ASSERT_TRUE(link->Abre_Porta(pty.slave_path())) << "a reopening lets go of the port first";
  EXPECT_EQ(content_of(lock_file()), lock_text(::getpid()));
  link.reset();
  EXPECT_FALSE(fs::exists(lock_file()));
}

// Without a lock folder it can write to, the layer still holds the port by its other means.
TEST_F(HeldByAnother, NoLockFolderStillOpens) {
  TermiosPortLayer without(HolderPlaces{.proc = "/proc", .lock_folder = folder / "none"});
  std::error_code error;
  EXPECT_NE(without.CreateFile(pty.slave_path(), error), nullptr);
  EXPECT_FALSE(error);
}

// A container's pseudo-terminal of the same number as the port is another terminal: the port
// opens, and nobody is named as its holder.
TEST_F(HeldByAnother, TheSameNumberInAnotherDevptsIsNotTheSameTerminal) {
  const unsigned index =
      static_cast<unsigned>(std::stoul(fs::path(pty.slave_path()).filename().string()));
  const OtherProcess container({}, {}, [index] { return hold_in_own_devpts(index); });
  if (container.pid() < 0) GTEST_SKIP() << "no devpts of its own can be mounted here (not root)";
  const FileDescriptor own(::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
  ASSERT_TRUE(own);
  EXPECT_EQ(other_holder(places, own.get(), pty.slave_path()), std::nullopt);
  std::error_code error;
  EXPECT_NE(ports.CreateFile(pty.slave_path(), error), nullptr) << error.message();
}

// A program that holds the port, found among all processes of the machine; the test's own
// process, and the far end of the line, are never holders.
TEST_F(HeldByAnother, OtherHolderNamesTheProcess) {
  const FileDescriptor own(::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
  ASSERT_TRUE(own);
  EXPECT_EQ(other_holder(places, own.get(), pty.slave_path()), std::nullopt);
  const OtherProcess other(std::vector{pty.slave_path()});
  EXPECT_EQ(other_holder(places, own.get(), pty.slave_path()), other.pid());
}

}  // namespace
}  // namespace kelvra::serial
