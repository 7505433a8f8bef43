#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "protocol/frame.hpp"

namespace kelvra {

// Finds frames in a byte stream, whatever garbage comes between them, as the module takes commands
// from the line. Two rules: a 14-byte window slides one byte at a time until its check value holds
// (that frame is taken whole, the bytes before it dropped); and bytes left waiting when a silence
// longer than the scanner's limit goes by are dropped, since a sender writes each frame in one go.
// The time is handed in, so that the rules can be tested without waiting.
class FrameScanner {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit FrameScanner(std::chrono::milliseconds stale_after) : stale_after_(stale_after) {}

  void push(std::span<const std::uint8_t> bytes, TimePoint now);
  // The next frame whose check holds, if the bytes pushed so far hold one. At most 13 bytes stay
  // waiting once it has given nothing.
  std::optional<Frame> next();

  std::size_t waiting() const { return buffer_.size(); }
  std::size_t dropped() const { return dropped_; }

 private:
  void drop(std::size_t count);

  std::chrono::milliseconds stale_after_;
  std::vector<std::uint8_t> buffer_;
  TimePoint last_push_{};
  std::size_t dropped_ = 0;
};

}  // namespace kelvra
