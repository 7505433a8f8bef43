#pragma once

#include <cstddef>
#include <vector>

#include "protocol/frame.hpp"
#include "tests/soak/sim_log.hpp"

namespace kelvra::soak {

// Everything the module sent on one port, in order, and where each reply starts in it. The panel
// reads the same bytes in the same order, in pieces of its own choosing.
class ReplyStream {
 public:
  struct Reply {
    std::size_t offset = 0;  // of its first byte
    Frame frame{};           // its first 14 bytes as they went out, damaged or not
    bool damaged = false;
    std::size_t first_part = 0;  // bytes sent before the pause of a split; all of them if whole
    std::size_t length = 0;      // stray bytes included
  };

  void add(const Sent& sent);

  const Bytes& bytes() const { return bytes_; }
  const std::vector<Reply>& replies() const { return replies_; }
  // The reply whose first byte is at `offset`; null if none starts there.
  const Reply* reply_at(std::size_t offset) const;

  // How far the panel has read.
  std::size_t consumed = 0;
  std::size_t unread() const { return bytes_.size() - consumed; }

 private:
  Bytes bytes_;
  std::vector<Reply> replies_;
};

}  // namespace kelvra::soak
