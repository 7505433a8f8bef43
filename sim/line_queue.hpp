#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "sim/clock.hpp"

namespace kelvra::sim {

// One byte at 9600 baud, 8N1: ten bits.
inline constexpr Duration kByteTime9600 =
    std::chrono::duration_cast<Duration>(std::chrono::microseconds(10'000'000 / 9600));

// The bytes on their way to the panel, each with the time it is due on the line. Bytes follow one
// another a byte time apart, as a serial line paces them; a byte time of zero sends at once.
class LineQueue {
 public:
  explicit LineQueue(Duration byte_time) : byte_time_(byte_time) {}

  void set_byte_time(Duration byte_time) { byte_time_ = byte_time; }

  // Queues `bytes` to go no earlier than `not_before` and after everything already queued.
  void push(std::span<const std::uint8_t> bytes, TimePoint not_before);

  // The bytes due by `now`, oldest first; they stay queued until popped.
  std::vector<std::uint8_t> due(TimePoint now) const;
  void pop(std::size_t count);
  void clear();

  bool empty() const { return bytes_.empty(); }
  std::optional<TimePoint> next_due() const;
  // When the line is free again once everything queued has gone.
  TimePoint free_at() const { return free_at_; }

 private:
  struct Timed {
    std::uint8_t byte;
    TimePoint due;
  };
  Duration byte_time_;
  std::deque<Timed> bytes_;
  TimePoint free_at_{};
};

}  // namespace kelvra::sim
