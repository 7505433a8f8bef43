#include "ctl/port_choice.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>

#include "posix/file_descriptor.hpp"
#include "posix/scratch_folder.hpp"
#include "tests/ctl/fake_system_tree.hpp"

namespace kelvra::ctl {
namespace {

using testing::FakeSystemTree;

const UsbAdapter kFtdi{"0403", "6001", "FTDI", "FT232R USB UART", "A1B2C3"};
const UsbAdapter kAcm{"2341", "0043", "Arduino (www.arduino.cc)", "Uno", "75830303934351F0E1D1"};
constexpr const char* kFtdiLink = "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";

// Has neither a manufacturer nor a serial number, so texts that describe it must do without them.
const UsbAdapter kCh340{"1a86", "7523", "", "USB Serial", ""};

TEST(PortChoice, WithoutANameOnlyAPortMarkedAsTheModulesIsTaken) {
  struct Row {
    const char* name;
    // Run on a new tree for each row, so no adapter or marking is left over from another.
    std::function<void(FakeSystemTree&)> lay_out;
    std::optional<std::string> chosen;  // the name shown; nothing where the choice is refused
    int exit_status;                    // where refused
    std::vector<std::string> listed;    // where refused: the ports the message names
  };
  const std::vector<Row> rows{
      {"no_port_at_all",
       [](FakeSystemTree& tree) { tree.add_plain_tty("ttyS0"); },
       std::nullopt,
       3,
       {}},
      {"one_unmarked_adapter",
       [](FakeSystemTree& tree) { tree.add_usb_port("ttyUSB0", kFtdi, kFtdiLink); },
       std::nullopt,
       2,
       {std::string("/dev/serial/by-id/") + kFtdiLink + " -> /dev/ttyUSB0  (FT232R USB UART)"}},
      {"a_marked_one_among_three",
       [](FakeSystemTree& tree) {
         // Three adapters would be ambiguous; the marking alone decides, and the port is shown by
         // the link the marking gives.
         tree.add_usb_port("ttyUSB0", kFtdi, kFtdiLink);
         tree.add_usb_port("ttyUSB1", kCh340);
         tree.add_usb_port("ttyACM0", kAcm);
         tree.mark("ttyUSB1", "COM6");
       },
       "/dev/COM6",
       0,
       {}},
      {"marked_before_udev_made_its_link",
       [](FakeSystemTree& tree) {
         // The last argument leaves the link out. The marking still decides, but /dev/COM6 does
         // not exist yet, so the device's own name is used.
         tree.add_usb_port("ttyUSB0", kFtdi);
         tree.add_usb_port("ttyACM0", kAcm);
         tree.mark("ttyACM0", "COM6", false);
       },
       "/dev/ttyACM0",
       0,
       {}},
      {"dev_com6_present_unmarked",
       [](FakeSystemTree& tree) {
         // No adapter is marked here, so the existing link /dev/COM6 is used as the fallback.
         tree.add_usb_port("ttyUSB0", kFtdi);
         tree.add_usb_port("ttyUSB1", kCh340);
         // The target is relative, so it leads to the device in the fake tree's dev directory and
         // not to one of the real system.
         std::filesystem::create_symlink("ttyUSB1", tree.root() / "dev/COM6");
       },
       "/dev/COM6",
       0,
       {}},
      {"the_marking_before_dev_com6",
       [](FakeSystemTree& tree) {
         // Here /dev/COM6 leads to one adapter and the marking to another; the marking wins.
         tree.add_usb_port("ttyUSB0", kFtdi);
         tree.add_usb_port("ttyUSB1", kCh340);
         std::filesystem::create_symlink("ttyUSB0", tree.root() / "dev/COM6");
         tree.mark("ttyUSB1", "relays");
       },
       "/dev/relays",
       0,
       {}},
      {"two_marked",
       [](FakeSystemTree& tree) {
         // Two markings leave the choice open. The message lists the marked ports alone: kCh340 on
         // ttyUSB1 is not among them.
         tree.add_usb_port("ttyUSB0", kFtdi, kFtdiLink);
         tree.add_usb_port("ttyUSB1", kCh340);
         tree.add_usb_port("ttyACM0", kAcm);
         tree.mark("ttyUSB0", "COM6");
         tree.mark("ttyACM0", "COM7");
       },
       std::nullopt,
       2,
       {"/dev/COM6 -> /dev/ttyUSB0  (FT232R USB UART)", "/dev/COM7 -> /dev/ttyACM0  (Uno)"}},
  };
  for (const Row& row : rows) {
    FakeSystemTree tree;
    row.lay_out(tree);
    const auto result = choose_port(std::nullopt, std::nullopt, tree.system());
    if (row.chosen) {
      ASSERT_TRUE(std::holds_alternative<PortChoice>(result)) << row.name;
      const PortChoice& choice = std::get<PortChoice>(result);
      // The shown name is the one a user knows, without the tree's root; the name to open has the
      // root in front.
      EXPECT_EQ(choice.shown_name, *row.chosen) << row.name;
      EXPECT_EQ(choice.open_name, tree.system().under(*row.chosen).string()) << row.name;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<PortChoiceError>(result)) << row.name;
    const PortChoiceError& error = std::get<PortChoiceError>(result);
    // Status 3 means that no port was found at all, 2 that the user has to choose or mark one.
    EXPECT_EQ(error.exit_status, row.exit_status) << row.name;
    EXPECT_NE(error.message.find("-p PORT or in KELVRA_PORT"), std::string::npos) << row.name;
    for (const std::string& port : row.listed) {
      EXPECT_NE(error.message.find("\n  " + port), std::string::npos)
          << row.name << ": " << error.message;
    }
    // Each listed port starts a line of its own and the message holds no other line breaks, so the
    // count shows that no further port is listed.
    EXPECT_EQ(
        static_cast<std::size_t>(std::count(error.message.begin(), error.message.end(), '\n')),
        row.listed.size())
        << row.name << ": " << error.message;
  }
}

// Pins the whole message, as it is the user's only guide to the next step. This adapter has no
// by-id link, so its line shows the device alone, without an arrow.
TEST(PortChoice, AnUnmarkedAdapterIsRefusedWithHowToMarkIt) {
  FakeSystemTree tree;
  tree.add_usb_port("ttyUSB0", kFtdi);
  const auto result = choose_port(std::nullopt, std::nullopt, tree.system());
  ASSERT_TRUE(std::holds_alternative<PortChoiceError>(result));
  EXPECT_EQ(std::get<PortChoiceError>(result).message,
            "no port is marked as the Kelvra module's, and there is no /dev/COM6: name it with -p "
            "PORT or in KELVRA_PORT, or mark the module's adapter with the udev rule that "
            "'kelvra-ctl udev-rule -p PORT' prints. Serial ports found:\n"
            "  /dev/ttyUSB0  (FT232R USB UART)");
}

TEST(PortChoice, AGivenNameWinsOverEveryMarking) {
  FakeSystemTree tree;
  tree.add_usb_port("ttyUSB0", kFtdi);
  tree.mark("ttyUSB0", "COM6");
  // Both functions have the same signature and must agree on how a given name is treated, so one
  // set of checks serves the two.
  for (const PortChooser chooser : {choose_port, choose_adapter}) {
    const auto chosen = [&](std::optional<std::string> option,
                            std::optional<std::string> variable) {
      const auto result = chooser(option, variable, tree.system());
      EXPECT_TRUE(std::holds_alternative<PortChoice>(result));
      // A lambda that returns a value cannot use ASSERT, so a refusal is recorded above and turns
      // into an empty name here.
      return std::holds_alternative<PortChoice>(result) ? std::get<PortChoice>(result).open_name
                                                        : std::string();
    };
    // Neither name exists in the tree: a given name is taken as it stands, and the option goes
    // before the variable.
    EXPECT_EQ(chosen("ttyUSB7", "/dev/ttyACM1"), "ttyUSB7");
    EXPECT_EQ(chosen(std::nullopt, "/dev/ttyACM1"), "/dev/ttyACM1");
    // An empty variable counts as not set, so the marking decides.
    EXPECT_EQ(chosen(std::nullopt, ""), (tree.root() / "dev/COM6").string());
  }
}

TEST(PortChoice, AMalformedNetworkNameInTheEnvironmentIsAUsageError) {
  FakeSystemTree tree;
  tree.add_usb_port("ttyUSB0", kFtdi);
  tree.mark("ttyUSB0", "COM6");
  for (const PortChooser chooser : {choose_port, choose_adapter}) {
    for (const char* name : {"tcp://", "tcp://host", "tcp://host:0", "tcp://:2000"}) {
      const auto result = chooser(std::nullopt, std::string(name), tree.system());
      ASSERT_TRUE(std::holds_alternative<PortChoiceError>(result)) << name;
      const PortChoiceError& error = std::get<PortChoiceError>(result);
      EXPECT_EQ(error.exit_status, 2) << name;
      EXPECT_TRUE(error.message.starts_with(std::string("KELVRA_PORT: the port name '") + name))
          << error.message;
    }
  }
}

// The same tree grows through the test, from no USB port to one and then two. Unlike choose_port,
// choose_adapter takes a lone adapter without a marking, since it is also used to find the adapter
// that is still to be marked.
TEST(PortChoice, AnAdapterToDescribeIsTheOnlyUsbPortMarkedOrNot) {
  FakeSystemTree tree;
  tree.add_plain_tty("ttyS0");
  // The built-in port ttyS0 is no USB adapter, so the tree counts as having none.
  const auto none = choose_adapter(std::nullopt, "", tree.system());
  ASSERT_TRUE(std::holds_alternative<PortChoiceError>(none));
  EXPECT_EQ(std::get<PortChoiceError>(none).exit_status, 3);
  EXPECT_NE(std::get<PortChoiceError>(none).message.find("no USB serial port found"),
            std::string::npos);

  tree.add_usb_port("ttyUSB0", kFtdi, kFtdiLink);
  const auto one = choose_adapter(std::nullopt, std::nullopt, tree.system());
  ASSERT_TRUE(std::holds_alternative<PortChoice>(one));
  EXPECT_EQ(std::get<PortChoice>(one).shown_name, std::string("/dev/serial/by-id/") + kFtdiLink);
  EXPECT_EQ(std::get<PortChoice>(one).open_name,
            (tree.root() / "dev/serial/by-id" / kFtdiLink).string());

  // With a second adapter the choice is open again and is refused with status 2, each port on a
  // line of its own.
  tree.add_usb_port("ttyACM0", kAcm);
  const auto several = choose_adapter(std::nullopt, std::nullopt, tree.system());
  ASSERT_TRUE(std::holds_alternative<PortChoiceError>(several));
  EXPECT_EQ(std::get<PortChoiceError>(several).exit_status, 2);
  EXPECT_EQ(std::get<PortChoiceError>(several).message,
            std::string("2 serial ports found; choose the module's, and name it with -p PORT or "
                        "in KELVRA_PORT:\n  /dev/serial/by-id/") +
                kFtdiLink + " -> /dev/ttyUSB0  (FT232R USB UART)\n  /dev/ttyACM0  (Uno)");
}

TEST(PortChoice, OpenFailuresInPlainWords) {
  using serial::OpenStep;
  struct Row {
    OpenStep step;
    int error;
    std::optional<PortHolder> holder;
    std::string text;
    OpenAttempt attempt = {};
  };
  const std::string share =
      " The port serves one program at a time: end that program, or wait until it lets go with "
      "--wait; to share the module among programs, serve its port with kelvrad.";
  const std::vector<Row> rows{
      {OpenStep::CreateFile, ENOENT, std::nullopt,
       "cannot open ttyUSB0: no such device. Is the module plugged in? 'kelvra-ctl ports' lists "
       "the serial ports."},
      {OpenStep::CreateFile, EACCES, std::nullopt,
       "cannot open ttyUSB0: permission denied. Join the dialout group (sudo usermod -aG dialout "
       "$USER, then log in again), or install a udev rule for it ('kelvra-ctl udev-rule')."},
      {OpenStep::CreateFile, EBUSY, std::nullopt,
       "cannot open ttyUSB0: held by another program." + share},
      {OpenStep::CreateFile, EWOULDBLOCK, PortHolder{812, "kelvra-panel", "", ""},
       "cannot open ttyUSB0: held by kelvra-panel (pid 812)." + share},
      {OpenStep::CreateFile, EBUSY,
       PortHolder{0, "", "/run/lock/LCK..ttyUSB0", "Permission denied"},
       ("cannot open ttyUSB0: held by another program: its lock file /run/lock/LCK..ttyUSB0 "
        "cannot be read (Permission denied), which counts as held; remove it if no program uses "
        "the port." +
        share)},
      {OpenStep::CreateFile,
       EBUSY,
       PortHolder{812, "minicom", "", ""},
       "cannot open ttyUSB0: held by minicom (pid 812), still after waiting 2 s for it "
       "(--wait=2). The port serves one program at a time: end that program, or wait longer "
       "(--wait without a time waits as long as it takes); to share the module among programs, "
       "serve its port with kelvrad.",
       {"ttyUSB0", 2}},
      {OpenStep::CreateFile,
       ECONNREFUSED,
       std::nullopt,
       "cannot open ttyUSB0: nothing listens at that address (ser2net not running, or not "
       "serving that port?).",
       {"tcp://127.0.0.1:3001", std::nullopt}},
      {OpenStep::CreateFile,
       ECONNREFUSED,
       std::nullopt,
       "cannot open ttyUSB0: no server listens on /nonexistent/left-behind.sock: the kelvrad "
       "that made it has ended. Start kelvrad again, or let kelvra-ctl open the port itself with "
       "--direct.",
       {"unix:/nonexistent/left-behind.sock", std::nullopt}},
      {OpenStep::CreateFile, ENODEV, std::nullopt,
       "cannot open ttyUSB0: no device behind that name any more. Is the module plugged in?"},
      {OpenStep::CreateFile, EISDIR, std::nullopt, "cannot open ttyUSB0: that is not a device."},
      {OpenStep::GetCommState, ENOTTY, std::nullopt,
       "cannot open ttyUSB0: that is not a serial port."},
      {OpenStep::SetCommState, EIO, std::nullopt,
       "cannot open ttyUSB0: setting 9600 baud 8N1 failed (Input/output error)."},
      {OpenStep::BuildCommDCB, 0, std::nullopt,
       "cannot open ttyUSB0: building the line settings failed."},
  };
  for (const Row& row : rows) {
    serial::OpenResult result;
    result.failed = row.step;
    if (row.error != 0) result.error = std::error_code(row.error, std::generic_category());
    EXPECT_EQ(open_failure_text("ttyUSB0", result, row.holder, row.attempt), row.text);
  }
}

// A socket the port's server gave to a group of its own (--group): the hint names that group.
TEST(OpenFailureText, ASocketRefusedForPermissionNamesTheSocketsGroup) {
  const posix::ScratchFolder folder("kelvra-socket-");
  const std::string socket = (folder / "COM6.sock").string();
  const posix::FileDescriptor listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket.copy(address.sun_path, sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
            0);
  // A user and a group that are not this process's.
  ASSERT_EQ(::chown(socket.c_str(), 4241, 4242), 0);
  ASSERT_EQ(::chmod(socket.c_str(), 0660), 0);

  serial::OpenResult result;
  result.failed = serial::OpenStep::CreateFile;
  result.error = std::error_code(EACCES, std::generic_category());
  const std::string text =
      open_failure_text("COM6", result, std::nullopt, {"unix:" + socket, std::nullopt});
  EXPECT_EQ(text.find("cannot open COM6: permission denied: " + socket + " belongs to "), 0u)
      << text;
  EXPECT_NE(text.find(":4242 (mode srw-rw----"), std::string::npos) << text;
  EXPECT_NE(text.find("you are not in 4242"), std::string::npos) << text;
  EXPECT_EQ(text.find("dialout"), std::string::npos) << text;
}

}  // namespace
}  // namespace kelvra::ctl
