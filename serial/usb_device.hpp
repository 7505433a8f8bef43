#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kelvra::serial {

// The sysfs folder of the USB device (the one with idVendor and idProduct) that carries the
// terminal whose sysfs device folder is `tty_device` (/sys/class/tty/ttyUSB0/device), looking no
// higher than `sys`; nothing for a terminal on no USB device.
std::optional<std::filesystem::path> usb_device_folder(const std::filesystem::path& tty_device,
                                                       const std::filesystem::path& sys);

// The serial number of the USB adapter that the port name opens (device_file(name), a link such
// as /dev/COM6 followed); nothing for a port over the network, one on no USB adapter, or an
// adapter without a serial number.
std::optional<std::string> usb_serial_number(const std::string& port_name);

}  // namespace kelvra::serial
