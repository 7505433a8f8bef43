/*
 * Fixes the due time of each byte when it is queued, so that reading takes no more than a walk
 * from the front.
 */
#include "sim/line_queue.hpp"

#include <algorithm>

namespace kelvra::sim {

void LineQueue::push(std::span<const std::uint8_t> bytes, TimePoint not_before) {
  TimePoint at = std::max(not_before, free_at_);
  for (const std::uint8_t byte : bytes) {
    bytes_.push_back({byte, at});
    at += byte_time_;
  }
  free_at_ = at;
}

std::vector<std::uint8_t> LineQueue::due(TimePoint now) const {
  std::vector<std::uint8_t> out;
  for (const Timed& timed : bytes_) {
    // Due times do not fall from front to back, so the first later one ends the walk.
    if (timed.due > now) break;
    out.push_back(timed.byte);
  }
  return out;
}

// `count` must not exceed the number of bytes queued.
void LineQueue::pop(std::size_t count) {
  bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(count));
}

void LineQueue::clear() {
  bytes_.clear();
  free_at_ = {};
}

std::optional<TimePoint> LineQueue::next_due() const {
  if (bytes_.empty()) return std::nullopt;
  return bytes_.front().due;
}

}  // namespace kelvra::sim
