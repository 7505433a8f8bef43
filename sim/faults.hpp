#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "protocol/frame.hpp"
#include "sim/clock.hpp"

namespace kelvra::sim {

// Faults the simulator puts on its replies on demand.
struct Faults {
  int crc_every = 0;             // damage the check value of every Nth reply; 0: never
  double crc_probability = 0.0;  // and of each reply with this probability
  int split_at = 0;              // send the first K bytes, wait split_gap, send the rest; 0: whole
  Millis split_gap{0};
  int stray = 0;                           // stray bytes sent after each reply
  std::optional<int> silence_after{};      // stop answering after this many replies
  Millis silence_for{0};                   // for this long; 0: until told to answer again
  std::optional<int> hangup_after{};       // hang the port up after this many replies on it
  std::optional<Millis> replug_after{};    // then a new port after this delay
  std::optional<int> power_cycle_after{};  // lose power once, for kPowerOffDefault, after N replies
};

// How long the module is without power in a power cycle unless told: longer than a server takes
// to count it silent.
inline constexpr Millis kPowerOffDefault{2000};

// The reply as it goes on the line: `first`, then after `gap` the `second` part (empty unless
// split). Stray bytes ride at the end of the last part.
struct ShapedReply {
  std::vector<std::uint8_t> first;
  Millis gap{0};
  std::vector<std::uint8_t> second;
  bool damaged = false;
};

// Applies the check, split and stray faults to the `number`th reply (counted from 1). The random
// choices come from `rng`, so a seed repeats a run.
ShapedReply shape_reply(const Frame& status, int number, const Faults& faults, std::mt19937& rng);

}  // namespace kelvra::sim
