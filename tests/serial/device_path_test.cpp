/*
 * Checks how a typed port name becomes a path: a slash anywhere leaves it as it is, even when
 * relative, and any other name goes behind "/dev/" with its blanks kept.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "serial/termios_port.hpp"

namespace kelvra::serial {
namespace {

TEST(DevicePath, ANameWithASlashIsAPathAndAnyOtherNameADeviceUnderDev) {
  const std::pair<std::string, std::string> cases[] = {
      {"ttyUSB0", "/dev/ttyUSB0"}, {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"COM6", "/dev/COM6"},       {"serial/by-id/usb-kelvra", "serial/by-id/usb-kelvra"},
      {" ttyS0 ", "/dev/ ttyS0 "},
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(device_path(name), path) << name;
}

}  // namespace
}  // namespace kelvra::serial
