#pragma once

#include <array>
#include <string>

#include "notation/point_text.hpp"
#include "protocol/bit_packing.hpp"

namespace kelvra::mqtt {

// What the bridge calls each point, and the pulse its buttons give.
struct PointConfig {
  std::array<std::string, kPoints> outputs;  // output n at n - 1; empty for one not used
  std::array<std::string, kPoints> inputs;
  PulseTime pulse{10, 250};

  const std::string& output(int n) const { return outputs[static_cast<std::size_t>(n - 1)]; }
  const std::string& input(int n) const { return inputs[static_cast<std::size_t>(n - 1)]; }
};

// The panel's captions: "SAÍDA 01" to "SAÍDA 20" (output 6's without its accent, as the panel has
// always shown it) and "ENTRADA 1" to "ENTRADA 20"; buttons pulse for 250 ms.
PointConfig default_point_config();

// The defaults with what the file changes, one "key = value" a line, '#' or ';' starting a
// comment line:
//   output.3 = Bomba
//   input.5 = Porta da frente
//   input.6 = -
//   pulse_ms = 500
// A point with no name or "-" is not used. An unknown key, a point outside 1 to 20 or a bad time
// is an error naming the file and the line.
Parsed<PointConfig> read_point_config(const std::string& path);

}  // namespace kelvra::mqtt
