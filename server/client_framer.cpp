/*
 * Turns a client's bytes into whole frames and counts those handed out until done() is called for
 * each.
 */
#include "server/client_framer.hpp"

namespace kelvra::server {

ClientFramer::Taken ClientFramer::push(std::span<const std::uint8_t> bytes,
                                       FrameScanner::TimePoint now) {
  Taken taken;
  scanner_.push(bytes, now);
  while (const auto frame = scanner_.next()) {
    taken.frames.push_back(*frame);
    ++waiting_frames_;
  }
  // Exactly kMostWaiting frames are still within the limit.
  taken.over_limit = waiting_frames_ > kMostWaiting;
  return taken;
}

void ClientFramer::done() {
  if (waiting_frames_ > 0) --waiting_frames_;
}

}  // namespace kelvra::server
