#pragma once

#include <ostream>
#include <string>

#include "ctl/arguments.hpp"
#include "ctl/exchange.hpp"
#include "ctl/program.hpp"

namespace kelvra::ctl {

// Asks for the module's state every interval and prints a line at the start and at each change,
// until a stop (status 0) or a lost link (status 4). A silent module is reported once on `err` and
// asked again; its return is reported too.
int watch(const Invocation& call, Exchanger& exchanger, StopSignal& stop, std::ostream& out,
          std::ostream& err, const std::string& port_name);

}  // namespace kelvra::ctl
