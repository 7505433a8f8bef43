#pragma once

#include <cstdint>

#include "protocol/bit_packing.hpp"
#include "protocol/frame.hpp"
#include "server/change_source.hpp"

namespace kelvra::server {

// Who made the changes of one update of the hub. A reply to a command shows the outputs that
// command set as its asker's doing; every other change it shows (an input, an output the command
// did not name, which changed behind kelvrad's back) is the module's own, and so is everything a
// status poll or the link brings.
struct UpdateSource {
  ChangeSource asker;             // who asked for the command; the module for a poll
  std::uint32_t set_outputs = 0;  // the outputs the command set, bit n-1 for output n

  // Of the reply to `command` (a command frame as it went onto the line), which was made while the
  // module last reported `standing`.
  static UpdateSource of_reply(const Frame& command, const PackedBits& standing,
                               const ChangeSource& asker);

  // Who changed output n in this update.
  ChangeSource of_output(int n) const;
};

}  // namespace kelvra::server
