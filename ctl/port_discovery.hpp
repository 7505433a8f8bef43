#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelvra::ctl {

// Where the system's /sys, /dev and /proc are found: "/" on a running machine, a folder holding a
// made-up tree in tests. Paths shown to the user are always the system's own (/dev/ttyUSB0).
struct SystemRoot {
  std::filesystem::path root = "/";
  std::filesystem::path under(const std::string& system_path) const;
};

// The USB device behind a port, as sysfs describes it. Empty texts where it gives none.
struct UsbAdapter {
  std::string vendor_id;   // four hex digits, "0403"
  std::string product_id;  // "6001"
  std::string manufacturer;
  std::string product;
  std::string serial;
};

// A program holding a port's lock.
struct PortHolder {
  pid_t pid = 0;
  std::string program;  // its name from /proc, empty when unknown
};

struct SerialPort {
  std::string device;              // /dev/ttyUSB0
  std::vector<std::string> by_id;  // /dev/serial/by-id/... links to it
  std::optional<UsbAdapter> usb;   // absent when sysfs shows no USB device behind it
  std::optional<PortHolder> holder;
  // The name to offer: the first by-id link, which survives renumbering, else the device.
  const std::string& name() const { return by_id.empty() ? device : by_id.front(); }
};

// The ports of the machine: those with a /dev/serial/by-id link first, in the order of their
// links, then the other ttyUSB and ttyACM devices in number order.
std::vector<SerialPort> find_ports(const SystemRoot& system);

// The port that a device path opens (the link followed), described as find_ports does; nothing
// when the path leads to no tty device that sysfs knows.
std::optional<SerialPort> describe_port(const SystemRoot& system, const std::string& path);

// The program that holds a lock on the file, from /proc/locks (locks taken with flock or fcntl,
// as this program, the panel and most serial programs take them), else from a live lock file
// LCK..NAME in /run/lock or /var/lock.
std::optional<PortHolder> find_holder(const SystemRoot& system, const std::filesystem::path& file);

}  // namespace kelvra::ctl
