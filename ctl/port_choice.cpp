#include "ctl/port_choice.hpp"

#include <cerrno>

#include "ctl/device_access.hpp"
#include "serial/system_port.hpp"

namespace kelvra::ctl {

namespace {

constexpr const char* kNameHint = "name it with -p PORT or in KELVRA_PORT";

}  // namespace

std::variant<PortChoice, PortChoiceError> choose_port(const std::optional<std::string>& option,
                                                      const std::optional<std::string>& variable,
                                                      const SystemRoot& system) {
  if (option) return PortChoice{*option, *option};
  if (variable && !variable->empty()) return PortChoice{*variable, *variable};

  const std::vector<SerialPort> ports = find_ports(system);
  if (ports.size() == 1) {
    return PortChoice{system.under(ports.front().name()).string(), ports.front().name()};
  }
  if (ports.empty()) {
    return PortChoiceError{
        std::string("no USB serial port found: plug the module in, or ") + kNameHint, kCannotOpen};
  }
  std::string message = std::to_string(ports.size()) +
                        " serial ports found; choose the module's, and " + kNameHint + ":";
  for (const SerialPort& port : ports) {
    message += "\n  " + port.name();
    if (port.usb && !port.usb->product.empty()) message += "  (" + port.usb->product + ")";
  }
  return PortChoiceError{message, kUsage};
}

std::string port_file(const std::string& open_name) {
  return serial::device_file(open_name);
}

bool held_by_another_program(const serial::OpenResult& result) {
  const bool system_reason = result.error.category() == std::generic_category() ||
                             result.error.category() == std::system_category();
  return result.failed.value_or(serial::OpenStep::CreateFile) == serial::OpenStep::CreateFile &&
         system_reason && (result.error.value() == EBUSY || result.error.value() == EWOULDBLOCK);
}

std::string open_failure_text(const std::string& shown_name, const serial::OpenResult& result,
                              const std::optional<PortHolder>& holder) {
  const std::string head = "cannot open " + shown_name + ": ";
  const serial::OpenStep step = result.failed.value_or(serial::OpenStep::CreateFile);
  const int code = result.error.category() == std::generic_category() ||
                           result.error.category() == std::system_category()
                       ? result.error.value()
                       : 0;
  if (step == serial::OpenStep::CreateFile) {
    switch (code) {
      case ENOENT:
        return head +
               "no such device. Is the module plugged in? 'kelvra-ctl ports' lists the "
               "serial ports.";
      case EACCES:
      case EPERM: {
        // The file's owner, group, mode and access list tell which of the remedies applies.
        const std::string file = port_file(shown_name);
        if (const auto access = file.empty() ? std::nullopt : device_access(file)) {
          return head + "permission denied: " + permission_text(*access) + ".";
        }
        return head +
               "permission denied. Join the dialout group (sudo usermod -aG dialout $USER, then "
               "log in again), or install a udev rule for it ('kelvra-ctl udev-rule').";
      }
      case EBUSY:
      case EWOULDBLOCK:
        if (holder) {
          const std::string program = holder->program.empty() ? "another program" : holder->program;
          return head + "held by " + program + " (pid " + std::to_string(holder->pid) +
                 "). The port serves one program at a time.";
        }
        return head + "held by another program. The port serves one program at a time.";
      case ENXIO:
      case ENODEV:
        return head + "no device behind that name any more. Is the module plugged in?";
      case EISDIR:
      case ENOTDIR:
        return head + "that is not a device.";
      case ECONNREFUSED:
        return head +
               "its server (kelvrad) has lost the module's link and is waiting for the port to "
               "come back.";
      default:
        break;
    }
  }
  if (step == serial::OpenStep::GetCommState && code == ENOTTY) {
    return head + "that is not a serial port.";
  }
  std::string text = head + serial::step_text(step) + " failed";
  if (result.error) text += " (" + result.error.message() + ")";
  return text + ".";
}

}  // namespace kelvra::ctl
