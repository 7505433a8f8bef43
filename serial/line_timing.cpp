/*
 * Works out how long a read must wait between bytes at the line's speed, and raises time-outs to
 * that.
 */
#include "serial/line_timing.hpp"

#include <algorithm>

namespace kelvra::serial {

std::uint32_t shortest_read_interval_ms(const Dcb& line) {
  if (line.BaudRate == 0) return 0;
  const std::uint32_t stop_bits = line.stop_bits == StopBits::One ? 1 : 2;
  const std::uint32_t parity_bits = line.parity == Parity::None ? 0 : 1;
  const std::uint64_t bits_per_character = 1 + line.ByteSize + parity_bits + stop_bits;
  const std::uint64_t four_characters_us = 4 * bits_per_character * 1'000'000 / line.BaudRate;
  // Rounds up to whole milliseconds: 9600 baud with 8 data bits, no parity and one stop bit gives
  // 4 * 10 * 1000000 / 9600 = 4166 us, so 5 ms.
  return static_cast<std::uint32_t>((four_characters_us + 999) / 1000);
}

CommTimeouts with_read_interval_at_least(CommTimeouts timeouts, std::uint32_t shortest_ms) {
  if (timeouts.ReadIntervalTimeout != 0) {
    timeouts.ReadIntervalTimeout = std::max(timeouts.ReadIntervalTimeout, shortest_ms);
  }
  return timeouts;
}

}  // namespace kelvra::serial
