#include "ctl/port_discovery.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string_view>

#include "posix/whole_number.hpp"
#include "serial/port_holders.hpp"
#include "serial/system_port.hpp"
#include "serial/usb_device.hpp"

namespace kelvra::ctl {

namespace fs = std::filesystem;

namespace {

// The first line of a small sysfs or proc file, without its newline; empty when unreadable.
std::string first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool is_usb_serial_name(const std::string& name) {
  return starts_with(name, "ttyUSB") || starts_with(name, "ttyACM");
}

// ttyUSB2 before ttyUSB10, ttyUSB* before ttyACM*.
bool device_order(const std::string& a, const std::string& b) {
  const auto rank = [](const std::string& name) {
    const std::string kind = name.substr(0, std::min<std::size_t>(name.size(), 6));
    const std::string digits = name.size() > 6 ? name.substr(6) : "";
    const long long number =
        whole_number(digits, 0, std::numeric_limits<long long>::max()).value_or(0);
    return std::make_tuple(kind == "ttyUSB" ? 0 : 1, kind, number, name);
  };
  return rank(a) < rank(b);
}

// The system path of a file under the root: /dev/ttyUSB0 for <root>/dev/ttyUSB0.
std::string system_path(const SystemRoot& system, const fs::path& file) {
  const fs::path relative = file.lexically_relative(system.root);
  if (relative.empty() || starts_with(relative.string(), "..")) return file.string();
  return (fs::path("/") / relative).string();
}

std::optional<UsbAdapter> usb_adapter(const SystemRoot& system, const std::string& kernel_name) {
  const auto at = serial::usb_device_folder(
      system.under("/sys/class/tty/" + kernel_name + "/device"), system.under("/sys"));
  if (!at) return std::nullopt;
  return UsbAdapter{first_line(*at / "idVendor"), first_line(*at / "idProduct"),
                    first_line(*at / "manufacturer"), first_line(*at / "product"),
                    first_line(*at / "serial")};
}

// The value udev's rules gave a property of the tty, from udev's database: the file
// /run/udev/data/c<major>:<minor> holds one "E:NAME=value" line a property. Nothing when udev
// keeps no record of the device (no udev running) or the value is empty.
std::optional<std::string> udev_property(const SystemRoot& system, const std::string& kernel_name,
                                         std::string_view property) {
  const std::string numbers = first_line(system.under("/sys/class/tty/" + kernel_name + "/dev"));
  unsigned int major_number = 0, minor_number = 0;
  char end = 0;
  if (std::sscanf(numbers.c_str(), "%u:%u%c", &major_number, &minor_number, &end) != 2) {
    return std::nullopt;
  }
  std::ifstream data(system.under("/run/udev/data/c" + std::to_string(major_number) + ":" +
                                  std::to_string(minor_number)));
  const std::string prefix = "E:" + std::string(property) + "=";
  std::string line;
  while (std::getline(data, line)) {
    if (starts_with(line, prefix) && line.size() > prefix.size()) return line.substr(prefix.size());
  }
  return std::nullopt;
}

SerialPort describe(const SystemRoot& system, const std::string& kernel_name) {
  SerialPort port;
  port.device = "/dev/" + kernel_name;
  port.usb = usb_adapter(system, kernel_name);
  port.holder = find_holder(system, system.under(port.device));
  port.marked = udev_property(system, kernel_name, kMarkProperty);
  // The package's rule makes the link from the marking; until udev has acted on a new marking (or
  // where no udev runs) there is none, and the device itself is the name to use.
  if (port.marked && fit_for_device_name(*port.marked)) {
    const std::string link = "/dev/" + *port.marked;
    std::error_code error;
    if (fs::equivalent(system.under(link), system.under(port.device), error)) {
      port.marked_link = link;
    }
  }
  return port;
}

// by-id links, each with the kernel name of the device it leads to.
std::vector<std::pair<std::string, std::string>> by_id_links(const SystemRoot& system) {
  std::vector<std::pair<std::string, std::string>> links;
  std::error_code error;
  const fs::path folder = system.under("/dev/serial/by-id");
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    std::error_code link_error;
    const fs::path target = fs::canonical(entry.path(), link_error);
    if (link_error) continue;
    links.emplace_back(system_path(system, entry.path()), target.filename().string());
  }
  std::sort(links.begin(), links.end());
  return links;
}

}  // namespace

fs::path SystemRoot::under(const std::string& path) const {
  return root / fs::path(path).relative_path();
}

std::vector<SerialPort> find_ports(const SystemRoot& system) {
  std::vector<SerialPort> ports;
  std::set<std::string> listed;
  for (const auto& [link, kernel_name] : by_id_links(system)) {
    if (!listed.insert(kernel_name).second) {
      for (SerialPort& port : ports) {
        if (port.device == "/dev/" + kernel_name) port.by_id.push_back(link);
      }
      continue;
    }
    SerialPort port = describe(system, kernel_name);
    port.by_id.push_back(link);
    ports.push_back(std::move(port));
  }

  std::vector<std::string> names;
  std::vector<std::string> marked_others;
  std::error_code error;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(system.under("/sys/class/tty"), error)) {
    const std::string name = entry.path().filename().string();
    if (listed.count(name)) continue;
    if (is_usb_serial_name(name)) {
      names.push_back(name);
    } else if (udev_property(system, name, kMarkProperty)) {
      marked_others.push_back(name);
    }
  }
  std::sort(names.begin(), names.end(), device_order);
  std::sort(marked_others.begin(), marked_others.end());
  names.insert(names.end(), marked_others.begin(), marked_others.end());
  for (const std::string& name : names) ports.push_back(describe(system, name));
  return ports;
}

bool fit_for_device_name(const std::string& name) {
  return !name.empty() && name.front() != '/' && name.back() != '/' &&
         name.find("..") == std::string::npos && name.find("//") == std::string::npos &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_' || c == '.' || c == '/';
         });
}

std::optional<SerialPort> describe_port(const SystemRoot& system, const std::string& path) {
  std::error_code error;
  const fs::path target = fs::canonical(path, error);
  if (error) return std::nullopt;
  const std::string kernel_name = target.filename().string();
  if (!fs::exists(system.under("/sys/class/tty/" + kernel_name), error)) return std::nullopt;
  SerialPort port = describe(system, kernel_name);
  for (const auto& [link, name] : by_id_links(system)) {
    if (name == kernel_name) port.by_id.push_back(link);
  }
  return port;
}

namespace {

// A UUCP-style lock file (LCK..ttyUSB0 holding the pid), as minicom and other serial programs
// leave it; one whose process is gone is stale and holds nothing, and one that cannot be read
// holds the port for a program unknown.
std::optional<PortHolder> lock_file_holder(const SystemRoot& system, const fs::path& file) {
  std::error_code error;
  const std::string name = fs::canonical(file, error).filename().string();
  if (error) return std::nullopt;
  for (const char* folder : {"/run/lock/", "/var/lock/"}) {
    const std::string lock_file = folder + serial::lock_file_name(name);
    const serial::LockFileReading reading = serial::read_lock_file(system.under(lock_file));
    if (reading.kind == serial::LockFileReading::Kind::Unreadable) {
      return PortHolder{0, "", lock_file, reading.error.message()};
    }
    if (reading.kind != serial::LockFileReading::Kind::Pid) continue;
    const fs::path process = system.under("/proc/" + std::to_string(reading.pid));
    if (!fs::exists(process, error)) continue;
    return PortHolder{reading.pid, first_line(process / "comm"), "", ""};
  }
  return std::nullopt;
}

}  // namespace

std::optional<PortHolder> find_holder(const SystemRoot& system, const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  std::ifstream locks(system.under("/proc/locks"));
  std::string line;
  // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10953604 0 EOF"; waiting locks carry "->" and are
  // skipped.
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, where;
    fields >> number >> kind;
    if (kind == "->") continue;
    fields >> mode >> access >> pid >> where;
    unsigned int major_number = 0, minor_number = 0;
    unsigned long inode = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%lu", &major_number, &minor_number, &inode) != 3) {
      continue;
    }
    if (major_number != major(info.st_dev) || minor_number != minor(info.st_dev) ||
        inode != info.st_ino) {
      continue;
    }
    PortHolder holder;
    holder.pid = static_cast<pid_t>(std::atol(pid.c_str()));
    holder.program = first_line(system.under("/proc/" + pid + "/comm"));
    return holder;
  }
  return lock_file_holder(system, file);
}

}  // namespace kelvra::ctl
