#include "ctl/port_choice.hpp"

#include <cerrno>

#include "serial/termios_port.hpp"

namespace kelvra::ctl {

namespace {

constexpr const char* kNameHint = "name it with -p PORT or in KELVRA_PORT";

const char* step_name(serial::OpenStep step) {
  switch (step) {
    case serial::OpenStep::CreateFile:
      return "opening";
    case serial::OpenStep::GetCommState:
      return "reading the line settings";
    case serial::OpenStep::BuildCommDCB:
      return "building the line settings";
    case serial::OpenStep::SetCommState:
      return "setting 9600 baud 8N1";
    case serial::OpenStep::SetupComm:
      return "setting the queues";
    case serial::OpenStep::SetCommTimeouts:
      return "setting the time-outs";
  }
  return "opening";
}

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
  if (open_name.find("://") != std::string::npos) return {};
  return serial::device_path(open_name);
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
      case EPERM:
        return head +
               "permission denied. Join the dialout group (sudo usermod -aG dialout $USER, then "
               "log in again), or install a udev rule for it ('kelvra-ctl udev-rule').";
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
      default:
        break;
    }
  }
  if (step == serial::OpenStep::GetCommState && code == ENOTTY) {
    return head + "that is not a serial port.";
  }
  std::string text = head + step_name(step) + " failed";
  if (result.error) text += " (" + result.error.message() + ")";
  return text + ".";
}

}  // namespace kelvra::ctl
