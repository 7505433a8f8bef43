#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notation/point_text.hpp"
#include "protocol/bit_packing.hpp"

namespace kelvra {

// What kelvrad does to an output when it starts.
enum class StartPolicy { keep, off, on, restore };
// When the module comes back after a lost link or a silence.
enum class ReturnPolicy { keep, restore, off };
// When the automation (the MQTT broker) has been out of reach for the grace time.
enum class LostPolicy { keep, off, on };

struct OutputPolicy {
  StartPolicy start = StartPolicy::keep;
  ReturnPolicy back = ReturnPolicy::keep;
  LostPolicy lost = LostPolicy::keep;
};

// Outputs of which at most one may be on at a time.
struct Interlock {
  std::string name;
  Flags20 members;
  int line = 0;  // where the file defines it
};

// A module's points as the plant knows them: their names, what kelvrad does to each output when it
// starts, when the module comes back and when the automation is gone, and the interlocks.
struct PlantConfig {
  std::array<std::string, kPoints> output_names;  // output n at n - 1; empty: no name
  std::array<std::string, kPoints> input_names;
  std::array<OutputPolicy, kPoints> outputs;
  long automation_grace_ms = 60'000;
  bool automation_home_assistant = false;  // Home Assistant's "offline" counts as gone too
  std::vector<Interlock> interlocks;

  const OutputPolicy& output(int n) const { return outputs[static_cast<std::size_t>(n - 1)]; }
  // The point's name; empty when it has none.
  const std::string& name_of(const Point& point) const;
  // The point a name, or a point as kelvra-ctl writes it ("out3", "in3"), stands for.
  std::optional<Point> point_named(std::string_view text) const;
  // The first interlock that the outputs of `pattern` break; nothing when they keep every one.
  const Interlock* broken_by(const PackedBits& pattern) const;
};

// The file as text (`origin` names it in the messages):
//   [all]                   every output, unless its own section says otherwise
//   return = restore
//   automation-grace = 30s
//   automation-home-assistant = yes   Home Assistant's status "offline" counts as gone too
//   [out3]
//   name = Bomba
//   start = off             keep, off, on, restore
//   return = off            keep, restore, off
//   automation-lost = off   keep, off, on
//   [in5]
//   name = Porta norte
//   [interlocks]
//   motor = out1 out2
// A fault is refused with its line: an unknown section or key, a bad value, a name that is a
// point's number or another point's name, an interlock of fewer than two outputs, start or
// automation-lost states that would put two outputs of an interlock on.
Parsed<PlantConfig> parse_plant_config(std::string_view text, const std::string& origin);
// The file at `path`; a file that cannot be read is an error naming it.
Parsed<PlantConfig> read_plant_config(const std::string& path);

// The plant file of a port unless told otherwise: NAME.conf, NAME the last part of the port's name,
// in $KELVRA_CONFIG_DIR when that is set and not empty, else in /etc/kelvra.
std::string default_plant_file(std::string_view port_name);

// The words of the file for each policy, for the logs and the docs.
std::string_view policy_word(StartPolicy policy);
std::string_view policy_word(ReturnPolicy policy);
std::string_view policy_word(LostPolicy policy);

}  // namespace kelvra
