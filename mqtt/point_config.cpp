#include "mqtt/point_config.hpp"

#include <ini.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace kelvra::mqtt {

namespace {

struct Reading {
  PointConfig config;
  std::string error;  // the first line's fault, without its place
};

std::string two_digits(int n) {
  return (n < 10 ? "0" : "") + std::to_string(n);
}

// Sets the name of point `number` (text after "output." or "input.") in `names`.
std::string set_name(std::array<std::string, kPoints>& names, std::string_view kind,
                     std::string_view number, std::string_view value) {
  const Parsed<long> n = parse_whole_number(number, 1, kPoints, std::string(kind) + " number");
  if (const auto* error = std::get_if<ParseError>(&n)) return error->message;
  // No name, or "-", marks a point that is not used: it gets no entity.
  names[static_cast<std::size_t>(std::get<long>(n) - 1)] =
      value == "-" ? std::string_view() : value;
  return {};
}

int take_line(void* user, const char* section, const char* name, const char* value) {
  auto& reading = *static_cast<Reading*>(user);
  const std::string_view key(name);
  std::string error;
  // inih gives keys above the first section header an empty section name.
  if (*section != '\0') {
    error = "sections are not used here, but the file has [" + std::string(section) + "]";
  } else if (key.starts_with("output.")) {
    error = set_name(reading.config.outputs, "output", key.substr(7), value);
  } else if (key.starts_with("input.")) {
    error = set_name(reading.config.inputs, "input", key.substr(6), value);
  } else if (key == "pulse_ms") {
    const Parsed<PulseTime> pulse = parse_pulse_time(value, "pulse_ms");
    if (const auto* parse_error = std::get_if<ParseError>(&pulse)) {
      error = parse_error->message;
    } else {
      reading.config.pulse = std::get<PulseTime>(pulse);
    }
  } else {
    error = "unknown key '" + std::string(key) + "' (keys: output.N, input.N, pulse_ms)";
  }
  if (error.empty()) return 1;
  // inih can read on after a 0 and still returns the first bad line's number, so a later fault
  // must not replace this text.
  if (reading.error.empty()) reading.error = error;
  return 0;
}

}  // namespace

PointConfig default_point_config() {
  PointConfig config;
  for (int n = 1; n <= kPoints; ++n) {
    config.outputs[static_cast<std::size_t>(n - 1)] =
        (n == 6 ? "SAIDA " : "SAÍDA ") + two_digits(n);
    config.inputs[static_cast<std::size_t>(n - 1)] = "ENTRADA " + std::to_string(n);
  }
  return config;
}

Parsed<PointConfig> read_point_config(const std::string& path) {
  Reading reading{default_point_config(), {}};
  errno = 0;
  const int outcome = ini_parse(path.c_str(), take_line, &reading);
  if (outcome < 0) {
    const std::string why = errno != 0 ? std::generic_category().message(errno) : "out of memory";
    return ParseError{"cannot read the point file '" + path + "': " + why};
  }
  if (outcome > 0) {
    const std::string why = reading.error.empty() ? "not a 'key = value' line" : reading.error;
    return ParseError{path + " line " + std::to_string(outcome) + ": " + why};
  }
  return reading.config;
}

}  // namespace kelvra::mqtt
