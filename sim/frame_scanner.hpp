#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "protocol/frame.hpp"
#include "sim/clock.hpp"

namespace kelvra::sim {

// Finds command frames in the byte stream from the panel, whatever garbage comes between them.
// Two rules: a 14-byte window slides one byte at a time until its check value holds (that frame is
// taken whole, the bytes before it dropped); and bytes left waiting when a silence of more than
// kStaleAfter goes by are dropped, since the panel writes each frame in one go.
class FrameScanner {
 public:
  static constexpr Millis kStaleAfter{100};

  void push(std::span<const std::uint8_t> bytes, TimePoint now);
  // The next frame whose check holds, if the bytes pushed so far hold one.
  std::optional<Frame> next();

  std::size_t waiting() const { return buffer_.size(); }
  std::size_t dropped() const { return dropped_; }

 private:
  void drop(std::size_t count);

  std::vector<std::uint8_t> buffer_;
  TimePoint last_push_{};
  std::size_t dropped_ = 0;
};

}  // namespace kelvra::sim
