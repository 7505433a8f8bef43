#pragma once

#include <optional>
#include <string>
#include <variant>

#include "ctl/exit_status.hpp"
#include "ctl/port_discovery.hpp"
#include "serial/serial_link.hpp"

namespace kelvra::ctl {

struct PortChoice {
  std::string open_name;   // handed to the port layer
  std::string shown_name;  // in messages, as the user knows it
};

struct PortChoiceError {
  std::string message;
  ExitStatus exit_status;
};

// Why a port name cannot be used, found from the name alone (a malformed tcp:// name); nothing for
// a name only an opening can judge.
std::optional<std::string> unusable_port_name(const std::string& name);

using PortChooser = std::variant<PortChoice, PortChoiceError> (*)(
    const std::optional<std::string>& option, const std::optional<std::string>& variable,
    const SystemRoot& system);

// The module's port: -p/--port, else KELVRA_PORT, else the one port udev marks as a module's
// (KELVRA_PORT in its database), by the link the marking gives it, else /dev/COM6. Otherwise an
// error that lists the ports and says how to name or mark one.
std::variant<PortChoice, PortChoiceError> choose_port(const std::optional<std::string>& option,
                                                      const std::optional<std::string>& variable,
                                                      const SystemRoot& system);

// An adapter to describe rather than write to: -p/--port, else KELVRA_PORT, else the one USB
// serial port of the machine. With none present, or several, an error that says how to name one
// (and lists them).
std::variant<PortChoice, PortChoiceError> choose_adapter(const std::optional<std::string>& option,
                                                         const std::optional<std::string>& variable,
                                                         const SystemRoot& system);

// The port could not be opened because another program holds it.
bool held_by_another_program(const serial::OpenResult& result);

// What the opening was besides the port's name: the name opened, when it is another (the socket
// of the port's server), and how long --wait waited for a port held by another program.
struct OpenAttempt {
  std::string opened_name;
  std::optional<int> waited_seconds;
};

// Why the port could not be opened, in plain words, with what the user can do about it.
// `holder` names the program holding the port, when that is known.
std::string open_failure_text(const std::string& shown_name, const serial::OpenResult& result,
                              const std::optional<PortHolder>& holder,
                              const OpenAttempt& attempt = {});

// The file a port name opens, for looking up who holds it: empty for names that are no path.
std::string port_file(const std::string& open_name);

}  // namespace kelvra::ctl
