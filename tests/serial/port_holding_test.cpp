// What holding a port does to it and to everything around it: a terminal is left as it was found,
// a held port keeps out other users, and no refused opening leaves a descriptor behind.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "serial/serial_link.hpp"
#include "serial/termios_port.hpp"
#include "tests/support/pty_pair.hpp"

namespace kelvra::serial {
namespace {

namespace fs = std::filesystem;
using testing::PtyPair;

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b) &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// The line found cooked, at another speed, comes back so after the link held it raw at 9600 baud:
// when a new opening replaces the connection, and when the link goes.
TEST(TerminalAsFound, ItsSettingsComeBackWhenTheConnectionIsReplacedOrGoes) {
  const PtyPair pty;
  termios found{};
  ASSERT_EQ(::tcgetattr(pty.master(), &found), 0);  // the master sees the slave's settings
  found.c_lflag |= ICANON | ECHO | ISIG;
  found.c_iflag |= IXON | ICRNL;
  ASSERT_EQ(cfsetspeed(&found, B38400), 0);
  ASSERT_EQ(::tcsetattr(pty.master(), TCSANOW, &found), 0);
  ASSERT_EQ(::tcgetattr(pty.master(), &found), 0);

  TermiosPortLayer ports;
  auto link = std::make_unique<SerialLink>(ports);
  termios now{};
  for (const std::string next : {"/dev/kelvra-no-such-port", ""}) {
    SCOPED_TRACE(next);
    ASSERT_TRUE(link->Abre_Porta(pty.slave_path()));
    ASSERT_EQ(::tcgetattr(pty.master(), &now), 0);
    EXPECT_EQ(cfgetospeed(&now), B9600);
    EXPECT_EQ(now.c_lflag & ICANON, 0u);

    if (next.empty()) {
      link.reset();
    } else {
      EXPECT_FALSE(link->Abre_Porta(next));
    }
    ASSERT_EQ(::tcgetattr(pty.master(), &now), 0);
    EXPECT_TRUE(same_settings(now, found));
  }
}

TEST(TerminalAsFound, ALinkWhoseFarEndHungUpStillGoesAtOnce) {
  PtyPair pty;
  TermiosPortLayer ports;
  auto link = std::make_unique<SerialLink>(ports);
  ASSERT_TRUE(link->Abre_Porta(pty.slave_path()));
  std::size_t written = 0;
  link->connection()->WriteFile(Frame{}, written);
  pty.hang_up();
  const auto start = std::chrono::steady_clock::now();
  link.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// What a child that is no longer root gets from the real opening of `path`.
enum class ChildSaw { Opened = 0, Busy = 1, OtherError = 2, NoPrivilegesDropped = 3 };

ChildSaw open_as_nobody(const std::string& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    constexpr gid_t kNogroup = 65534;
    constexpr uid_t kNobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(static_cast<int>(ChildSaw::NoPrivilegesDropped));
    }
    TermiosPortLayer ports;
    std::error_code error;
    const bool opened = ports.CreateFile(path, error) != nullptr;
    if (opened) ::_exit(static_cast<int>(ChildSaw::Opened));
    ::_exit(static_cast<int>(error == std::errc::device_or_resource_busy ? ChildSaw::Busy
                                                                         : ChildSaw::OtherError));
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return ChildSaw::OtherError;
  }
  return static_cast<ChildSaw>(WEXITSTATUS(status));
}

// Root passes the terminal's exclusive flag, so the tests, which run as root, see only the flock
// unless the second opener gives up its privileges.
TEST(HeldPort, AnOrdinaryUserIsRefusedThePortAsBusyUntilTheLinkLetsGo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop privileges in a child";
  const PtyPair pty;
  // Only the hold may stand in the way, not the permissions of the device node.
  ASSERT_EQ(::chmod(pty.slave_path().c_str(), 0666), 0);

  TermiosPortLayer ports;
  auto link = std::make_unique<SerialLink>(ports);
  ASSERT_TRUE(link->Abre_Porta(pty.slave_path()));
  EXPECT_EQ(open_as_nobody(pty.slave_path()), ChildSaw::Busy);

  link.reset();
  EXPECT_EQ(open_as_nobody(pty.slave_path()), ChildSaw::Opened);
}

TEST(HeldPort, NoRefusedOpeningLeavesADescriptorOpen) {
  const PtyPair pty;
  TermiosPortLayer ports;
  SerialLink holder(ports);
  ASSERT_TRUE(holder.Abre_Porta(pty.slave_path()));
  const std::size_t before = open_descriptors();

  for (const std::string& name :
       {pty.slave_path(), std::string("/dev/kelvra-no-such-port"), std::string("/tmp"),
        std::string(), std::string("/dev/null\0x", 11)}) {
    SCOPED_TRACE(name);
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::error_code error;
      EXPECT_EQ(ports.CreateFile(name, error), nullptr);
      EXPECT_TRUE(error);
      SerialLink link(ports);
      EXPECT_EQ(link.Abre_Porta(name).failed, OpenStep::CreateFile);
    }
    EXPECT_EQ(open_descriptors(), before);
  }
  {
    SerialLink not_a_port(ports);
    EXPECT_EQ(not_a_port.Abre_Porta("/dev/null").failed, OpenStep::GetCommState);
  }
  EXPECT_EQ(open_descriptors(), before) << "a connection to a file that is no port closes too";
}

}  // namespace
}  // namespace kelvra::serial
