#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "ctl/port_discovery.hpp"

namespace kelvra::ctl::testing {

// A made-up /sys, /dev and /proc in a fresh temporary folder, laid out as the kernel and udev lay
// out USB serial adapters; removed with the object.
class FakeSystemTree {
 public:
  FakeSystemTree();
  ~FakeSystemTree();
  FakeSystemTree(const FakeSystemTree&) = delete;
  FakeSystemTree& operator=(const FakeSystemTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  SystemRoot system() const { return SystemRoot{root_}; }

  // A ttyUSB (usb-serial driver) or ttyACM (cdc-acm) device on its own USB device, with a
  // /dev/serial/by-id link when `by_id` is not empty. Empty texts leave their sysfs file out.
  void add_usb_port(const std::string& kernel_name, const UsbAdapter& adapter,
                    const std::string& by_id = "");
  // A tty with no USB device behind it (a built-in UART, ttyS0).
  void add_plain_tty(const std::string& kernel_name);
  // Makes /dev/<kernel_name> the symbolic link `target`, in place of the plain file.
  void point_device_at(const std::string& kernel_name, const std::filesystem::path& target);
  // Marks the tty as udev's rules mark the module's port: KELVRA_PORT=<name> in udev's database,
  // and, with `with_link`, the link /dev/<name> that the package's rule makes of it.
  void mark(const std::string& kernel_name, const std::string& name, bool with_link = true);
  // A flock on /dev/<kernel_name> by the given process, as /proc/locks shows it.
  void hold(const std::string& kernel_name, pid_t pid, const std::string& program);
  // A lock file /run/lock/LCK..<kernel_name> naming the process, which is running when `program`
  // is not empty.
  void lock_file(const std::string& kernel_name, pid_t pid, const std::string& program);

 private:
  std::filesystem::path root_;
  int next_usb_ = 1;
  int next_lock_ = 1;
  int next_minor_ = 0;
};

}  // namespace kelvra::ctl::testing
