#include "serial/usb_device.hpp"

#include <fstream>

#include "serial/port_names.hpp"

namespace kelvra::serial {

namespace fs = std::filesystem;

std::optional<fs::path> usb_device_folder(const fs::path& tty_device, const fs::path& sys) {
  std::error_code error;
  fs::path at = fs::canonical(tty_device, error);
  if (error) return std::nullopt;
  const fs::path top = fs::weakly_canonical(sys, error);
  while (!at.empty() && at != at.root_path() && at != top) {
    if (fs::exists(at / "idVendor", error) && fs::exists(at / "idProduct", error)) return at;
    at = at.parent_path();
  }
  return std::nullopt;
}

std::optional<std::string> usb_serial_number(const std::string& port_name) {
  const std::string device = device_file(port_name);
  if (device.empty()) return std::nullopt;
  std::error_code error;
  const fs::path real = fs::canonical(device, error);
  if (error) return std::nullopt;
  const auto usb =
      usb_device_folder("/sys/class/tty/" + real.filename().string() + "/device", "/sys");
  if (!usb) return std::nullopt;
  std::ifstream file(*usb / "serial");
  std::string serial;
  if (!std::getline(file, serial) || serial.empty()) return std::nullopt;
  return serial;
}

}  // namespace kelvra::serial
