/*
 * Collects bytes in a buffer and searches it for frames; one push may complete several, so next()
 * is called until it gives nothing.
 */
#include "protocol/frame_scanner.hpp"

#include <algorithm>

namespace kelvra {

void FrameScanner::push(std::span<const std::uint8_t> bytes, TimePoint now) {
  if (bytes.empty()) return;
  // Stale bytes go before the new ones are added, so the new ones are kept.
  if (!buffer_.empty() && now - last_push_ > stale_after_) drop(buffer_.size());
  last_push_ = now;
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<Frame> FrameScanner::next() {
  std::size_t start = 0;
  // With 20 bytes and no match, `start` ends at 7 and 13 bytes stay.
  for (; start + kFrameSize <= buffer_.size(); ++start) {
    const std::span<const std::uint8_t, kFrameSize> window(buffer_.data() + start, kFrameSize);
    if (!check_holds(window)) continue;
    Frame frame;
    std::copy(window.begin(), window.end(), frame.begin());
    // The frame is copied out first, since erasing shifts the bytes under `window`. Only the bytes
    // before it count as dropped.
    drop(start);
    buffer_.erase(buffer_.begin(), buffer_.begin() + kFrameSize);
    return frame;
  }
  // Every window starting before `start` has failed; only the last 13 bytes may still begin one.
  drop(start);
  return std::nullopt;
}

void FrameScanner::drop(std::size_t count) {
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(count));
  dropped_ += count;
}

}  // namespace kelvra
