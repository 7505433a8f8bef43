#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "posix/file_descriptor.hpp"
#include "tests/ctl/ctl_process.hpp"
#include "tests/ctl/simulated_module.hpp"

namespace kelvra::ctl {
namespace {

using namespace std::chrono_literals;
using testing::CtlProcess;
using testing::Module;
using testing::run_ctl;
using testing::Wiring;
using testing::with_port;

// The port as another program left it, with settings of its own that kelvra-ctl must give back.
// Nothing keeps it open meanwhile: a port that another program has open is refused. Each look
// opens it afresh, which root may do while the exclusive flag is set.
struct PortAsFound {
  explicit PortAsFound(const std::string& port_path) : path(port_path) {
    const posix::FileDescriptor fd = open_port();
    termios settings{};
    ::tcgetattr(fd.get(), &settings);
    ::cfsetispeed(&settings, B19200);
    ::cfsetospeed(&settings, B19200);
    settings.c_iflag |= ICRNL;
    settings.c_lflag |= ICANON | ISIG;
    ::tcsetattr(fd.get(), TCSANOW, &settings);
    ::tcgetattr(fd.get(), &set);
    opened = static_cast<bool>(fd);
  }

  posix::FileDescriptor open_port() const {
    return posix::FileDescriptor(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  }
  // What `stty -a` would show, as a structure.
  termios now() const {
    termios settings{};
    ::tcgetattr(open_port().get(), &settings);
    return settings;
  }
  bool exclusive() const {
    int flag = 0;
    ::ioctl(open_port().get(), TIOCGEXCL, &flag);
    return flag != 0;
  }

  std::string path;
  bool opened = false;
  termios set{};
};

bool same(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && ::cfgetispeed(&a) == ::cfgetispeed(&b) &&
         ::cfgetospeed(&a) == ::cfgetospeed(&b) &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// A signal in the middle of a command, while the reply is awaited with a long time-out, ends the
// program at once; the port is left as it was found, settings and exclusive flag alike.
TEST(Signals, EndACommandAtOnceAndGiveThePortBackAsItWas) {
  struct Row {
    std::vector<std::string> args;
  };
  const std::vector<Row> commands{{{"status", "--timeout", "60000"}},
                                  {{"on", "1-3", "--timeout", "60000"}},
                                  {{"watch", "--timeout", "60000"}},
                                  {{"get", "in3", "--timeout", "60000"}},
                                  {{"wait", "in3", "--timeout", "60000"}}};
  for (const Row& row : commands) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
      const std::string name = row.args[0] + " " + ::strsignal(signal);
      Module module({"--silence-after", "0", "-v"});
      PortAsFound held(module.port);
      ASSERT_TRUE(held.opened) << name;
      CtlProcess ctl(with_port(module, row.args));
      ASSERT_TRUE(module.await_received(10, 1)) << name << ": " << ctl.errors();
      EXPECT_TRUE(held.exclusive()) << name;
      ctl.signal(signal);
      const auto status = ctl.wait_exit(5000ms);
      ASSERT_TRUE(status) << name << " did not end";
      const bool ends_watch = row.args[0] == "watch" && signal != SIGPIPE;
      EXPECT_EQ(*status, ends_watch ? 0 : 128 + signal) << name << ": " << ctl.errors();
      EXPECT_TRUE(same(held.now(), held.set)) << name;
      EXPECT_FALSE(held.exclusive()) << name;
    }
  }
}

// A reader that has gone ends watch and wait even while nothing changes, and the port is free
// again.
TEST(Signals, WatchAndWaitEndWithTheirReader) {
  const std::vector<std::vector<std::string>> commands{{"watch", "--interval", "50"},
                                                       {"wait", "in1", "--interval", "50"}};
  for (const std::vector<std::string>& args : commands) {
    for (const bool sigpipe_ignored : {false, true}) {
      Module module({"-v"});
      CtlProcess watch(with_port(module, args), {},
                       Wiring{testing::OutputEnd::Pipe, sigpipe_ignored});
      if (args[0] == "watch") {
        ASSERT_TRUE(watch.output_line()) << watch.errors();  // its first line, before any change
      }
      ASSERT_TRUE(module.await_received(10, 1)) << args[0];
      watch.close_output();
      const auto status = watch.wait_exit(5000ms);
      ASSERT_TRUE(status) << args[0] << " outlived its reader";
      if (sigpipe_ignored) {
        EXPECT_EQ(*status, 6);
        EXPECT_NE(watch.errors().find("write error: Broken pipe"), std::string::npos)
            << watch.errors();
      } else {
        EXPECT_EQ(*status, 128 + SIGPIPE);
        EXPECT_EQ(watch.errors(), "");
      }
      EXPECT_EQ(run_ctl(with_port(module, {"status"})).status, 0);
    }
  }
}

}  // namespace
}  // namespace kelvra::ctl
