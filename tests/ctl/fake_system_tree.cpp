/*
 * Builds a temporary folder that looks like the parts of /sys, /dev, /proc and /run that tell
 * about serial ports. The constructor lays the bare folders, and adding a port creates its tty
 * folder, its class link and a plain file in place of the device node. Marking or holding a port
 * reads back what adding it wrote, so the port must be added first. Running counters keep USB
 * names, device numbers and lock numbers distinct within one tree.
 */
#include "tests/ctl/fake_system_tree.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace kelvra::ctl::testing {

namespace fs = std::filesystem;

namespace {

// Creates missing parent folders and replaces earlier content.
void write_file(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

void write_attribute(const fs::path& file, const std::string& value) {
  if (!value.empty()) write_file(file, value + "\n");
}

}  // namespace

FakeSystemTree::FakeSystemTree() {
  std::string pattern = (fs::temp_directory_path() / "kelvra-ctl-tree-XXXXXX").string();
  // mkdtemp writes the final name into `pattern` itself, so the root is taken from it only
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  root_ = pattern;
  fs::create_directories(root_ / "sys/class/tty");
  fs::create_directories(root_ / "dev");
  // An empty lock table: the file exists from the start even when nothing is held.
  write_file(root_ / "proc/locks", "");
}

FakeSystemTree::~FakeSystemTree() {
  std::error_code ignored;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  fs::remove_all(root_, ignored);
}

void FakeSystemTree::add_usb_port(const std::string& kernel_name, const UsbAdapter& adapter,
                                  const std::string& by_id) {
  const std::string usb_name = "1-" + std::to_string(next_usb_++);
  const fs::path usb = root_ / "sys/devices/pci0000:00/0000:00:14.0/usb1" / usb_name;
  write_attribute(usb / "idVendor", adapter.vendor_id);
  write_attribute(usb / "idProduct", adapter.product_id);
  write_attribute(usb / "manufacturer", adapter.manufacturer);
  write_attribute(usb / "product", adapter.product);
  write_attribute(usb / "serial", adapter.serial);
  const fs::path interface = usb / (usb_name + ":1.0");
  // usb-serial puts a ttyUSBn device between the interface and the tty; cdc-acm does not.
  const bool acm = kernel_name.rfind("ttyACM", 0) == 0;
  const fs::path device = acm ? interface : interface / kernel_name;
  // For ttyUSB0 on the first adapter this ends in 1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0, for ttyACM0 in
  // 1-1/1-1:1.0/tty/ttyACM0. Code that climbs from the tty to the USB device has to cope with both
  // depths.
  const fs::path tty = device / "tty" / kernel_name;
  fs::create_directories(tty);
  // The minor comes from a counter shared by all ports, so it need not match the digit in the
  // name. mark() uses this text to name the udev record.
  write_file(tty / "dev",
             std::string(acm ? "166:" : "188:") + std::to_string(next_minor_++) + "\n");
  // The links are relative, so they stay inside the temporary root.
  fs::create_directory_symlink(fs::relative(device, tty), tty / "device");
  fs::create_directory_symlink(fs::relative(tty, root_ / "sys/class/tty"),
                               root_ / "sys/class/tty" / kernel_name);
  write_file(root_ / "dev" / kernel_name, "");
  if (!by_id.empty()) {
    fs::create_directories(root_ / "dev/serial/by-id");
    fs::create_symlink("../../" + kernel_name, root_ / "dev/serial/by-id" / by_id);
  }
}

void FakeSystemTree::add_plain_tty(const std::string& kernel_name) {
  const fs::path tty = root_ / "sys/devices/platform/serial8250/tty" / kernel_name;
  fs::create_directories(tty);
  // No `device` link is written, so nothing leads from this tty to a USB adapter.
  write_file(tty / "dev", "4:" + std::to_string(64 + next_minor_++) + "\n");
  fs::create_directory_symlink(fs::relative(tty, root_ / "sys/class/tty"),
                               root_ / "sys/class/tty" / kernel_name);
  write_file(root_ / "dev" / kernel_name, "");
}

void FakeSystemTree::point_device_at(const std::string& kernel_name, const fs::path& target) {
  // A symbolic link cannot be created over an existing name, so the plain file goes first.
  fs::remove(root_ / "dev" / kernel_name);
  fs::create_symlink(target, root_ / "dev" / kernel_name);
}

void FakeSystemTree::mark(const std::string& kernel_name, const std::string& name, bool with_link) {
  const std::string numbers = [&] {
    std::ifstream in(root_ / "sys/class/tty" / kernel_name / "dev");
    std::string line;
    std::getline(in, line);
    return line;
  }();
  if (numbers.empty()) throw std::runtime_error("no such tty: " + kernel_name);
  // The udev record is named by device number, not by tty: 188:0 gives the file c188:0.
  write_file(root_ / "run/udev/data" / ("c" + numbers),
             "S:serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0\nS:" + name +
                 "\nI:81234567\nE:ID_BUS=usb\nE:KELVRA_PORT=" + name +
                 "\nE:ID_MM_CANDIDATE=1\nG:uaccess\nQ:uaccess\nV:1\n");
  if (with_link) {
    const fs::path link = root_ / "dev" / name;
    // The name may contain folders, so the link's parent is created and its target is worked out
    // from there.
    fs::create_directories(link.parent_path());
    fs::create_symlink(fs::relative(root_ / "dev" / kernel_name, link.parent_path()), link);
  }
}

void FakeSystemTree::hold(const std::string& kernel_name, pid_t pid, const std::string& program) {
  struct stat info {};
  // stat follows links, so after point_device_at() the lock names the target's inode.
  if (::stat((root_ / "dev" / kernel_name).c_str(), &info) != 0) throw std::runtime_error("stat");
  char where[64];
  // The lock table gives the device numbers in hexadecimal and the inode in decimal: device 8:1
  // with inode 1234 becomes 08:01:1234.
  std::snprintf(where, sizeof where, "%02x:%02x:%lu", major(info.st_dev), minor(info.st_dev),
                static_cast<unsigned long>(info.st_ino));
  const int number = next_lock_++;
  // Appends, so that several holds can stand in one table.
  std::ofstream(root_ / "proc/locks", std::ios::app)
      << number << ": FLOCK  ADVISORY  WRITE " << pid << " " << where
      << " 0 EOF\n"
      // A second opener waiting for the same lock is no holder.
      << number << ": -> FLOCK  ADVISORY  WRITE " << pid + 1 << " " << where << " 0 EOF\n";
  write_file(root_ / "proc" / std::to_string(pid) / "comm", program + "\n");
}

void FakeSystemTree::lock_file(const std::string& kernel_name, pid_t pid,
                               const std::string& program) {
  char text[16];
  // The process id is padded to ten columns; with the newline and the terminator that takes 12 of
  // the 16 bytes.
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  write_file(root_ / "run/lock" / ("LCK.." + kernel_name), text);
  if (!program.empty()) write_file(root_ / "proc" / std::to_string(pid) / "comm", program + "\n");
}

}  // namespace kelvra::ctl::testing
