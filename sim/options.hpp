#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "sim/clock.hpp"
#include "sim/faults.hpp"

namespace kelvra::sim {

struct Options {
  std::string link;    // a symbolic link to keep pointing at the port; empty: none
  std::string device;  // serve this serial device instead of a pseudo-terminal; empty: none
  Millis turnaround{3};
  bool pacing = true;
  bool demo = false;
  Faults faults;
  std::uint32_t seed = 1;
  bool verbose = false;
  bool help = false;
};

struct OptionError {
  std::string message;  // names the option at fault
};

// The command line after the program's name. Each option takes its value as the next argument or
// after "=". A later option overrides an earlier one.
std::variant<Options, OptionError> parse_options(std::span<const std::string_view> args);

// The --help text: usage, options, the standard-input language and the module's working.
std::string_view usage_text();

}  // namespace kelvra::sim
