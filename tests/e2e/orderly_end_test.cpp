// The real program, run as an ordinary user, holding a port when a signal ends it: the port must
// open again for the next ordinary user with its settings as they were found. A program killed
// without closing the port leaves its exclusive flag set on a pseudo-terminal, and every later
// opener that is not root is then refused.

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "posix/child_process.hpp"
#include "serial/port_holders.hpp"
#include "tests/support/any_user_copies.hpp"
#include "tests/support/pty_pair.hpp"

namespace kelvra::e2e {
namespace {

using namespace std::chrono_literals;
using posix::ChildProcess;

constexpr const char* kUser = "nobody";

// `args`, run as the ordinary user, in its own group alone.
std::vector<std::string> as_user(const std::vector<std::string>& args) {
  const passwd* user = ::getpwnam(kUser);
  std::vector<std::string> command{"setpriv", "--reuid=" + std::to_string(user->pw_uid),
                                   "--regid=" + std::to_string(user->pw_gid), "--clear-groups",
                                   "--"};
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// The port's settings as `stty -g` prints them when the ordinary user opens it; nothing when it
// cannot be opened.
std::optional<std::string> settings_seen_by_user(const std::string& port) {
  ChildProcess stty(as_user({"stty", "-F", port, "-g"}), {});
  if (!stty.started()) return std::nullopt;
  const std::optional<std::string> line = stty.output_line(10s);
  if (stty.wait(10s) != 0) return std::nullopt;
  return line;
}

class OrderlyEnd : public ::testing::TestWithParam<int> {};

TEST_P(OrderlyEnd, PortOpensAgainWithItsSettingsAsFound) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  const passwd* user = ::getpwnam(kUser);
  ASSERT_NE(user, nullptr);

  // The test plays the module on the master side; the user is given the slave, as udev gives the
  // user at the seat the module's port.
  testing::PtyPair pty;
  ASSERT_EQ(::chown(pty.slave_path().c_str(), user->pw_uid, static_cast<gid_t>(-1)), 0);
  const std::optional<std::string> found = settings_seen_by_user(pty.slave_path());
  ASSERT_TRUE(found) << "the user cannot open the port to begin with";

  // The user may be kept out of the build folder; it runs copies, from a folder of their own.
  testing::AnyUserCopies copies;
  const std::string program = copies.copy(KELVRA_PANEL_PROGRAM).string();
  const std::string plugins = (copies.folder() / "plugins").string();
  copies.copy(std::filesystem::path(KELVRA_PROBE_PLUGINS) / "generic", "plugins/generic");
  std::vector<std::string> environment = posix::environment_without(
      {"QT_QPA_PLATFORM", "QT_PLUGIN_PATH", "QT_QPA_GENERIC_PLUGINS", "KELVRA_PROBE_PORT"});
  environment.insert(environment.end(),
                     {"QT_QPA_PLATFORM=offscreen", "QT_PLUGIN_PATH=" + plugins,
                      "QT_QPA_GENERIC_PLUGINS=kelvrawindowprobe",
                      "KELVRA_PROBE_PORT=" + pty.slave_path(), "KELVRA_PROBE_KEEP_RUNNING=1"});
  ChildProcess panel(as_user({"env", "-C", copies.folder().string(), program}),
                     {.environment = environment});
  ASSERT_TRUE(panel.started()) << panel.start_error().message();
  std::vector<std::string> report;
  for (std::optional<std::string> line; (line = panel.output_line(30s)) && *line != "running";) {
    report.push_back(*line);
  }
  ASSERT_FALSE(report.empty()) << panel.error_text();
  for (const std::string& line : report) {
    EXPECT_NE(line.rfind("message box:", 0), 0u) << "the opening showed a box: " << line;
  }
  ASSERT_EQ(pty.receive(14).size(), 14u) << "the opening's status request";
  EXPECT_EQ(settings_seen_by_user(pty.slave_path()), std::nullopt)
      << "the port is not kept for the panel's exclusive use";
  const std::filesystem::path lock_file = serial::lock_file_of({}, pty.slave_path());
  EXPECT_TRUE(std::filesystem::exists(lock_file));

  panel.signal(GetParam());
  EXPECT_EQ(panel.wait(20s), 128 + GetParam()) << panel.error_text();
  EXPECT_EQ(settings_seen_by_user(pty.slave_path()), found);
  EXPECT_FALSE(std::filesystem::exists(lock_file));
}

INSTANTIATE_TEST_SUITE_P(EndingSignals, OrderlyEnd, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& row) {
                           return std::string(sigabbrev_np(row.param));
                         });

}  // namespace
}  // namespace kelvra::e2e
