#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ctl/port_discovery.hpp"

namespace kelvra::ctl {

// `ports`: two lines a port in text, with what the system says escaped where a terminal would act
// on it; with --json one JSON object a port, each with the time of the listing.
std::string ports_text(const std::vector<SerialPort>& ports);
std::string ports_json(const std::vector<SerialPort>& ports,
                       std::chrono::system_clock::time_point time, bool pretty);

// The file the operator writes the marking of the module's adapter in. It runs before the package's
// rule (70-kelvra-panel.rules), which gives every marked port its link and the desktop user's
// access, so that both go when the package is purged.
inline constexpr const char* kRuleFile = "/etc/udev/rules.d/60-kelvra-module.rules";

struct UdevRule {
  std::string text;                 // comment lines and the rule, each ending in a newline
  std::string rule;                 // the rule line alone, without newline
  std::optional<std::string> note;  // a caveat for the user, such as a missing serial number
};

// A rule marking the adapter behind `port`, matched by its ids and serial number, as the module's
// port named `name` (KELVRA_PORT), which the package's rule makes /dev/NAME. Nothing when no USB
// adapter is behind the port.
std::optional<UdevRule> udev_rule(const SerialPort& port, const std::string& name);

}  // namespace kelvra::ctl
