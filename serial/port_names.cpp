/*
 * Maps port names to paths and lock file names by text alone: nothing here checks that a device
 * exists or follows a link.
 */
#include "serial/port_names.hpp"

#include "serial/tcp_name.hpp"

namespace kelvra::serial {

std::string device_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  return "/dev/" + name;
}

std::string device_file(const std::string& name) {
  if (is_tcp_name(name)) return {};
  return device_path(name);
}

std::string lock_file_name(std::string_view device) {
  return "LCK.." + std::string(device);
}

}  // namespace kelvra::serial
