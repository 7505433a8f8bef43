#include "ctl/port_choice.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/ctl/fake_system_tree.hpp"

namespace kelvra::ctl {
namespace {

using testing::FakeSystemTree;

const UsbAdapter kFtdi{"0403", "6001", "FTDI", "FT232R USB UART", "A1B2C3"};
const UsbAdapter kAcm{"2341", "0043", "Arduino (www.arduino.cc)", "Uno", "75830303934351F0E1D1"};
constexpr const char* kFtdiLink = "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";

TEST(PortChoice, OptionThenVariableThenTheOnlyUsbPort) {
  FakeSystemTree tree;
  tree.add_plain_tty("ttyS0");
  const auto chosen = [&](std::optional<std::string> option, std::optional<std::string> variable) {
    const auto result = choose_port(option, variable, tree.system());
    EXPECT_TRUE(std::holds_alternative<PortChoice>(result));
    return std::holds_alternative<PortChoice>(result) ? std::get<PortChoice>(result).shown_name
                                                      : std::string();
  };
  EXPECT_EQ(chosen("ttyUSB7", "/dev/ttyACM1"), "ttyUSB7");
  EXPECT_EQ(chosen(std::nullopt, "/dev/ttyACM1"), "/dev/ttyACM1");

  const auto none = choose_port(std::nullopt, "", tree.system());
  ASSERT_TRUE(std::holds_alternative<PortChoiceError>(none));
  EXPECT_EQ(std::get<PortChoiceError>(none).exit_status, 3);
  EXPECT_NE(std::get<PortChoiceError>(none).message.find("no USB serial port found"),
            std::string::npos);

  tree.add_usb_port("ttyUSB0", kFtdi, kFtdiLink);
  const auto one = choose_port(std::nullopt, std::nullopt, tree.system());
  ASSERT_TRUE(std::holds_alternative<PortChoice>(one));
  EXPECT_EQ(std::get<PortChoice>(one).shown_name, std::string("/dev/serial/by-id/") + kFtdiLink);
  EXPECT_EQ(std::get<PortChoice>(one).open_name,
            (tree.root() / "dev/serial/by-id" / kFtdiLink).string());

  tree.add_usb_port("ttyACM0", kAcm);
  const auto several = choose_port(std::nullopt, std::nullopt, tree.system());
  ASSERT_TRUE(std::holds_alternative<PortChoiceError>(several));
  EXPECT_EQ(std::get<PortChoiceError>(several).exit_status, 2);
  EXPECT_EQ(std::get<PortChoiceError>(several).message,
            std::string("2 serial ports found; choose the module's, and name it with -p PORT or "
                        "in KELVRA_PORT:\n  /dev/serial/by-id/") +
                kFtdiLink + "  (FT232R USB UART)\n  /dev/ttyACM0  (Uno)");
}

TEST(PortChoice, OpenFailuresInPlainWords) {
  using serial::OpenStep;
  struct Row {
    OpenStep step;
    int error;
    std::optional<PortHolder> holder;
    const char* text;
  };
  const std::vector<Row> rows{
      {OpenStep::CreateFile, ENOENT, std::nullopt,
       "cannot open ttyUSB0: no such device. Is the module plugged in? 'kelvra-ctl ports' lists "
       "the serial ports."},
      {OpenStep::CreateFile, EACCES, std::nullopt,
       "cannot open ttyUSB0: permission denied. Join the dialout group (sudo usermod -aG dialout "
       "$USER, then log in again), or install a udev rule for it ('kelvra-ctl udev-rule')."},
      {OpenStep::CreateFile, EBUSY, std::nullopt,
       "cannot open ttyUSB0: held by another program. The port serves one program at a time."},
      {OpenStep::CreateFile, EWOULDBLOCK, PortHolder{812, "kelvra-panel"},
       "cannot open ttyUSB0: held by kelvra-panel (pid 812). The port serves one program at a "
       "time."},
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
    EXPECT_EQ(open_failure_text("ttyUSB0", result, row.holder), row.text);
  }
}

}  // namespace
}  // namespace kelvra::ctl
