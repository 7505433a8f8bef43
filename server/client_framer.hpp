#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "protocol/frame.hpp"
#include "protocol/frame_scanner.hpp"

namespace kelvra::server {

// Takes a client's command frames from the bytes it writes, as the module takes them from the
// line (see FrameScanner): only a 14-byte window whose check value holds becomes a frame, and bytes
// left waiting through kStaleAfter of silence are dropped. It also counts the client's frames that
// wait for the line, so that a client may not fill the queue.
class ClientFramer {
 public:
  static constexpr std::chrono::milliseconds kStaleAfter{1000};
  // Frames of one client that may wait in the queue, the one on the line included.
  static constexpr std::size_t kMostWaiting = 8;

  struct Taken {
    std::vector<Frame> frames;  // in the order they came, each counted as waiting
    bool over_limit = false;    // the client now has more than kMostWaiting frames waiting
  };

  // The frames the bytes complete.
  Taken push(std::span<const std::uint8_t> bytes, FrameScanner::TimePoint now);
  // One of the client's frames has left the queue (answered or not).
  void done();

  std::size_t waiting_frames() const { return waiting_frames_; }
  std::size_t waiting_bytes() const { return scanner_.waiting(); }
  std::size_t dropped_bytes() const { return scanner_.dropped(); }

 private:
  FrameScanner scanner_{kStaleAfter};
  std::size_t waiting_frames_ = 0;
};

}  // namespace kelvra::server
