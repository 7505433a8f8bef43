#pragma once

#include <array>
#include <optional>

#include "protocol/bit_packing.hpp"
#include "protocol/command_frame.hpp"
#include "protocol/frame.hpp"
#include "sim/clock.hpp"

namespace kelvra::sim {

// Pulse times in command byte 5 count in these units.
inline constexpr Millis kPulseUnit{kPulseUnitMs};

// The module's own working: 20 inputs, 20 outputs and their pulse timers. It takes command frames
// and gives the status frame that answers each, with no I/O of its own.
//
// - 10 changes nothing; 11 / 12 switch output N (byte 1) on / off for good; 18 / 19 all on / off.
// - 14 pulses output N: on now, off after byte 5 x 25 ms, whatever it was before; a second pulse
//   restarts the time. 15 sets all 20 outputs from bytes 2 to 4. 17 pulses every output whose bit
//   is set in bytes 2 to 4 and switches the others off. A pulse time of 0 makes 14 and 17 change
//   nothing. 11, 12, 15, 18 and 19 end the pulses of the outputs they touch.
// - Bits 4 to 7 of byte 2 belong to no output: 15 and 17 keep them and status byte 3 echoes them.
// - An output number outside 1 to 20 changes nothing; the command is still answered.
// - A frame whose check fails, or with a code not listed, is ignored and not answered.
class Module {
 public:
  // Obeys a command at `now`, after ending the pulses due by then. Gives the status as it stands
  // after the command, or nothing when the frame is ignored.
  std::optional<Frame> obey(const Frame& frame, TimePoint now);

  // Ends the pulses whose time is up by `now`.
  void advance(TimePoint now);
  std::optional<TimePoint> next_pulse_end() const;

  void set_input(int n, bool active);
  void set_all_inputs(bool active);
  // As a command would set it (0: every output); a pulse running on it ends.
  void set_output(int n, bool on);

  const PackedBits& inputs() const { return inputs_; }
  // Bits 4 to 7 of the first byte hold the echoed spare bits.
  const PackedBits& outputs() const { return outputs_; }
  Frame status() const;

 private:
  void switch_output(int n, bool on);
  void pulse_output(int n, TimePoint end);
  void set_all_outputs(const PackedBits& wanted);

  PackedBits inputs_{};
  PackedBits outputs_{};
  std::array<std::optional<TimePoint>, kPoints> pulse_end_{};
};

}  // namespace kelvra::sim
