#include "ctl/port_choice.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <utility>

#include "ctl/device_access.hpp"
#include "serial/server_lock.hpp"
#include "serial/system_port.hpp"
#include "serial/tcp_name.hpp"
#include "serial/unix_port.hpp"

namespace kelvra::ctl {

namespace {

constexpr const char* kNameHint = "name it with -p PORT or in KELVRA_PORT";

// The ports, one a line, each with what its adapter calls itself.
std::string port_lines(const std::vector<SerialPort>& ports) {
  std::string lines;
  for (const SerialPort& port : ports) {
    // Each entry begins with its line break, so the list can follow a colon directly.
    lines += "\n  " + port.name();
    if (port.name() != port.device) lines += " -> " + port.device;
    if (port.usb && !port.usb->product.empty()) lines += "  (" + port.usb->product + ")";
  }
  return lines;
}

// The name to open goes under the root while messages keep the system's own: with the root at
// /tmp/t, /dev/COM6 is opened as /tmp/t/dev/COM6 and shown as /dev/COM6.
PortChoice choice_of(const SystemRoot& system, const std::string& name) {
  return PortChoice{system.under(name).string(), name};
}

// The port named on the command line or in KELVRA_PORT; a name there that cannot be a port is the
// caller's fault (a usage error), found before any port is touched. The option's name was checked
// when the command line was read.
std::optional<std::variant<PortChoice, PortChoiceError>> named(
    const std::optional<std::string>& option, const std::optional<std::string>& variable) {
  // An option wins even over a malformed variable, which is not read then. Names given either way
  // are opened as written, not placed under the system root.
  if (option) return PortChoice{*option, *option};
  if (!variable || variable->empty()) return std::nullopt;
  if (auto why = unusable_port_name(*variable))
    return PortChoiceError{"KELVRA_PORT: " + *why, kUsage};
  return PortChoice{*variable, *variable};
}

PortChoiceError no_port_found() {
  return PortChoiceError{
      std::string("no USB serial port found: plug the module in, or ") + kNameHint, kCannotOpen};
}

}  // namespace

// Gives the reason a name is refused, or nothing when it may be tried. Only TCP names are parsed;
// a device path passes here whether or not it exists.
std::optional<std::string> unusable_port_name(const std::string& name) {
  if (!serial::is_tcp_name(name)) return std::nullopt;
  std::error_code error;
  if (serial::parse_tcp_name(name, error)) return std::nullopt;
  return "the port name '" + name + "' cannot be used: " + error.message();
}

std::variant<PortChoice, PortChoiceError> choose_port(const std::optional<std::string>& option,
                                                      const std::optional<std::string>& variable,
                                                      const SystemRoot& system) {
  // A malformed variable ends the search as an error; going on to discovery could pick a port the
  // user did not mean.
  if (auto choice = named(option, variable)) return std::move(*choice);

  // Only a port that something identifies as the module's is written to: an adapter that merely
  // happens to be there may be a modem or a GPS receiver.
  const std::vector<SerialPort> ports = find_ports(system);
  std::vector<SerialPort> marked;
  std::copy_if(ports.begin(), ports.end(), std::back_inserter(marked),
               [](const SerialPort& port) { return port.marked.has_value(); });
  if (marked.size() == 1) return choice_of(system, marked.front().name());
  // Several marks are an error even when /dev/COM6 exists, as this return comes before the default
  // is looked at.
  if (marked.size() > 1) {
    return PortChoiceError{std::to_string(marked.size()) +
                               " ports are marked as a Kelvra module's; choose one, and " +
                               kNameHint + ":" + port_lines(marked),
                           kUsage};
  }
  const std::string default_port = std::string("/dev/") + kModulePortName;
  std::error_code error;
  if (std::filesystem::exists(system.under(default_port), error)) {
    return choice_of(system, default_port);
  }
  // With no port at all there is nothing to choose, so the status is kCannotOpen; ports without a
  // mark leave the choice to the user, which is kUsage.
  if (ports.empty()) return no_port_found();
  return PortChoiceError{
      std::string("no port is marked as the Kelvra module's, and there is no ") + default_port +
          ": " + kNameHint +
          ", or mark the module's adapter with the udev rule that 'kelvra-ctl udev-rule -p "
          "PORT' prints. Serial ports found:" +
          port_lines(ports),
      kUsage};
}

std::variant<PortChoice, PortChoiceError> choose_adapter(const std::optional<std::string>& option,
                                                         const std::optional<std::string>& variable,
                                                         const SystemRoot& system) {
  if (auto choice = named(option, variable)) return std::move(*choice);

  const std::vector<SerialPort> ports = find_ports(system);
  // A lone port is taken whether marked or not. Marks do not break a tie here: of two ports with
  // one marked, the answer is still the error below.
  if (ports.size() == 1) return choice_of(system, ports.front().name());
  if (ports.empty()) return no_port_found();
  return PortChoiceError{std::to_string(ports.size()) +
                             " serial ports found; choose the module's, and " + kNameHint + ":" +
                             port_lines(ports),
                         kUsage};
}

std::string port_file(const std::string& open_name) {
  return serial::device_file(open_name);
}

bool held_by_another_program(const serial::OpenResult& result) {
  const bool system_reason = result.error.category() == std::generic_category() ||
                             result.error.category() == std::system_category();
  // A result that names no step counts as a failure to open the file. The value is compared with
  // errno constants only in the two system categories, since the same number means something else
  // in another.
  return result.failed.value_or(serial::OpenStep::CreateFile) == serial::OpenStep::CreateFile &&
         system_reason && (result.error.value() == EBUSY || result.error.value() == EWOULDBLOCK);
}

namespace {

// A port held by another program; after --wait, how long it waited.
std::string held_text(const std::optional<PortHolder>& holder, std::optional<int> waited_seconds) {
  std::string text = "held by ";
  if (holder && !holder->unreadable_lock_file.empty()) {
    text += "another program: its lock file " + holder->unreadable_lock_file + " cannot be read (" +
            holder->lock_file_error +
            "), which counts as held; remove it if no program uses "
            "the port.";
  } else if (holder) {
    text += (holder->program.empty() ? "another program" : holder->program) + " (pid " +
            std::to_string(holder->pid) + ").";
  } else {
    text += "another program.";
  }
  if (waited_seconds) {
    text.pop_back();
    text += ", still after waiting " + std::to_string(*waited_seconds) +
            " s for it (--wait=" + std::to_string(*waited_seconds) + ").";
  }
  return text + " The port serves one program at a time: end that program, or " +
         (waited_seconds ? "wait longer (--wait without a time waits as long as it takes)"
                         : "wait until it lets go with --wait") +
         "; to share the module among programs, serve its port with kelvrad.";
}

// A connection refused: at a tcp:// address nothing listens; at a local socket its server has
// lost the module's link, or has ended and left the socket behind.
std::string refused_text(const std::string& shown_name, const std::string& name) {
  if (serial::is_tcp_name(name)) {
    return "nothing listens at that address (ser2net not running, or not serving that port?).";
  }
  const std::string socket =
      serial::is_unix_name(name) ? name.substr(serial::kUnixPrefix.size()) : name;
  if (serial::server_holds(socket)) {
    return "its server (kelvrad) has lost the module's link and is waiting for the port to "
           "come back.";
  }
  const std::string text = "no server listens on " + socket +
                           ": the kelvrad that made it has ended. Start kelvrad again";
  if (serial::is_unix_name(shown_name)) return text + ".";
  return text + ", or let kelvra-ctl open the port itself with --direct.";
}

}  // namespace

std::string open_failure_text(const std::string& shown_name, const serial::OpenResult& result,
                              const std::optional<PortHolder>& holder, const OpenAttempt& attempt) {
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
        // The file's owner, group, mode and access list tell which of the remedies applies: the
        // socket's, when it was the port's server that refused (its group is kelvrad's --group).
        const std::string opened = attempt.opened_name.empty() ? shown_name : attempt.opened_name;
        const std::string file = serial::is_unix_name(opened)
                                     ? opened.substr(serial::kUnixPrefix.size())
                                     : port_file(shown_name);
        if (const auto access = file.empty() ? std::nullopt : device_access(file)) {
          return head + "permission denied: " + permission_text(*access) + ".";
        }
        return head +
               "permission denied. Join the dialout group (sudo usermod -aG dialout $USER, then "
               "log in again), or install a udev rule for it ('kelvra-ctl udev-rule').";
      }
      case EBUSY:
      case EWOULDBLOCK:
        return head + held_text(holder, attempt.waited_seconds);
      case ENXIO:
      case ENODEV:
        return head + "no device behind that name any more. Is the module plugged in?";
      case EISDIR:
      case ENOTDIR:
        return head + "that is not a device.";
      case ECONNREFUSED:
        return head + refused_text(shown_name,
                                   attempt.opened_name.empty() ? shown_name : attempt.opened_name);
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
