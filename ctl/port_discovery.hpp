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
  pid_t pid = 0;        // 0 when only an unreadable lock file tells of it
  std::string program;  // its name from /proc, empty when unknown
  // A lock file that cannot be read, which counts as the port's holder, and why.
  std::string unreadable_lock_file;
  std::string lock_file_error;
};

// The udev property by which a rule marks a port as a Kelvra module's; its value is the name the
// package's rule gives the port under /dev.
inline constexpr const char* kMarkProperty = "KELVRA_PORT";
// The panel's default port name, and so the name a marking gives unless told otherwise.
inline constexpr const char* kModulePortName = "COM6";

struct SerialPort {
  std::string device;              // /dev/ttyUSB0
  std::vector<std::string> by_id;  // /dev/serial/by-id/... links to it
  std::optional<UsbAdapter> usb;   // absent when sysfs shows no USB device behind it
  std::optional<PortHolder> holder;
  std::optional<std::string> marked;  // the KELVRA_PORT value udev's database holds for it
  std::string marked_link;            // /dev/<marked>, when that link leads to this port
  // The name to offer: the link its marking gives, else the first by-id link, which survives
  // renumbering, else the device.
  const std::string& name() const {
    if (!marked_link.empty()) return marked_link;
    return by_id.empty() ? device : by_id.front();
  }
};

// The ports of the machine: those with a /dev/serial/by-id link first, in the order of their
// links, then the other ttyUSB and ttyACM devices in number order, then any other tty that udev
// marks as a module's.
std::vector<SerialPort> find_ports(const SystemRoot& system);

// A name udev can make a link of under /dev: no way out of /dev, nothing a rule would misread.
bool fit_for_device_name(const std::string& name);

// The port that a device path opens (the link followed), described as find_ports does; nothing
// when the path leads to no tty device that sysfs knows.
std::optional<SerialPort> describe_port(const SystemRoot& system, const std::string& path);

// The program that holds a lock on the file, from /proc/locks (locks taken with flock or fcntl,
// as this program, the panel and most serial programs take them), else from a live lock file
// LCK..NAME in /run/lock or /var/lock.
std::optional<PortHolder> find_holder(const SystemRoot& system, const std::filesystem::path& file);

}  // namespace kelvra::ctl
