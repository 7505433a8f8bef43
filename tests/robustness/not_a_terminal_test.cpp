#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "panel/messages.hpp"
#include "panel/panel.hpp"
#include "posix/scratch_folder.hpp"
#include "serial/termios_port.hpp"
#include "tests/support/fake_panel_ui.hpp"

namespace kelvra::panel {
namespace {

namespace fs = std::filesystem;

std::string content_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Row {
  const char* name;
  std::string content;  // of the regular file named as the port; none for a device
};

// A name that opens but is no terminal ends in the configuration message and holds the file; the
// refresh then writes nothing into it and the poll's read fails as a dead link would, so the
// operator gets the failure reset and can name the right port.
TEST(NotATerminal, AFileNamedAsThePortKeepsItsContentThroughTheOpeningARefreshAndTheReset) {
  const posix::ScratchFolder folder;
  const std::vector<Row> rows = {
      {"a regular file", std::string("first line\nsecond\x00\xff line\n", 25)},
      {"an empty regular file", ""},
      {"a regular file of exactly one frame", std::string(14, '\x0e')},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path path = folder / row.name;
    std::ofstream(path, std::ios::binary) << row.content;

    serial::TermiosPortLayer ports;
    testing::FakePanelUi ui;
    Panel panel(ui, ports);
    ui.edit3 = path.string();
    panel.Button19Click();
    EXPECT_EQ(ui.messages, std::vector<std::string>{std::string(kGetCommStateFailure) + ui.edit3});
    EXPECT_TRUE(panel.link().holds_connection());

    panel.Button3Click();
    panel.Timer2Timer();
    EXPECT_EQ(ui.sent.size(), 1u) << "the frame is shown as sent";
    panel.Timer1Timer();
    EXPECT_EQ(ui.alerts, std::vector<std::string>{std::string(kCommunicationFailureText)});
    EXPECT_TRUE(ui.received.empty());
    EXPECT_TRUE(ui.enabled[Control::Button19]);
    EXPECT_EQ(content_of(path), row.content);
  }
}

// /dev/zero would hand over fourteen zeros, which pass the check: without the reset it would read
// as a module with every input inactive and every output off.
TEST(NotATerminal, ADeviceThatIsNoTerminalNeverPassesForAModule) {
  for (const char* device : {"/dev/zero", "/dev/null"}) {
    SCOPED_TRACE(device);
    serial::TermiosPortLayer ports;
    testing::FakePanelUi ui;
    Panel panel(ui, ports);
    ui.edit3 = device;
    panel.Button19Click();
    panel.Button3Click();
    panel.Timer2Timer();
    panel.Timer1Timer();
    EXPECT_TRUE(ui.received.empty());
    EXPECT_EQ(ui.count("input"), 0);
    EXPECT_EQ(ui.alerts.size(), 1u);
  }
}

}  // namespace
}  // namespace kelvra::panel
