#pragma once

#include <string>
#include <string_view>

namespace kelvra::serial {

// The path that a typed port name opens: a name holding a '/' is a path of its own ("/dev/ttyUSB0",
// "/dev/serial/by-id/..."), any other name is a device under /dev ("ttyUSB0"; "COM6" is
// "/dev/COM6", which a udev rule can provide).
std::string device_path(const std::string& name);

// The device file that a port name opens, for looking up who holds it: device_path(name), or
// empty for a name that reaches a port over the network (tcp_name.hpp).
std::string device_file(const std::string& name);

// The UUCP-style lock file by which serial programs such as minicom say they hold a device, in
// /run/lock or /var/lock, holding the holder's pid (port_holders.hpp): "LCK..ttyUSB0" for the
// device file /dev/ttyUSB0. `device` is the device file's own name, without its folder.
std::string lock_file_name(std::string_view device);

}  // namespace kelvra::serial
