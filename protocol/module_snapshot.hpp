#pragma once

#include <cstdint>
#include <optional>

#include "protocol/status_frame.hpp"

namespace kelvra {

// What is known of the module at one moment, as kelvrad's front ends are told it: whether its line
// is held, whether the module answers on it, and what its last good reply since it last answered
// said.
struct ModuleSnapshot {
  bool link_up = false;
  std::optional<Retorno_Modulo> status;  // nothing until the first good reply, after a failure and
                                         // while the module is silent
  bool silent = false;  // the line is held, but the module has stopped giving good replies
};

// What differs between two snapshots, so that a front end passes on only that.
struct StateChanges {
  bool link = false;          // link_up flipped
  bool silence = false;       // silent flipped
  bool known = false;         // the status came or went
  std::uint32_t inputs = 0;   // bit n-1 for input n, every input when the status came
  std::uint32_t outputs = 0;  // the same for the outputs

  static constexpr std::uint32_t kEveryPoint = (1u << kPoints) - 1;
  // For a front end that has been told nothing yet.
  static constexpr StateChanges everything() {
    return {true, true, true, kEveryPoint, kEveryPoint};
  }

  bool input(int n) const { return (inputs >> (n - 1) & 1u) != 0; }
  bool output(int n) const { return (outputs >> (n - 1) & 1u) != 0; }
  bool any() const { return link || silence || known || inputs != 0 || outputs != 0; }
};

StateChanges changes_between(const ModuleSnapshot& before, const ModuleSnapshot& after);

}  // namespace kelvra
