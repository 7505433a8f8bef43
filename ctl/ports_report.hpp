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

// The name of the rules file the rule is meant for. Rules that tag a device for the desktop user
// must run before the seat rules (73-seat-late.rules) act on the tag.
inline constexpr const char* kRuleFile = "/etc/udev/rules.d/70-kelvra.rules";

struct UdevRule {
  std::string text;                 // comment lines and the rule, each ending in a newline
  std::string rule;                 // the rule line alone, without newline
  std::optional<std::string> note;  // a caveat for the user, such as a missing serial number
};

// A rule matching the adapter behind `port` by its ids and serial number, giving it /dev/NAME and
// the desktop user access. Nothing when no USB adapter is behind the port.
std::optional<UdevRule> udev_rule(const SerialPort& port, const std::string& name);

}  // namespace kelvra::ctl
