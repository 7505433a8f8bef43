/*
 * Appends each logged reply to the byte stream of one port and finds a reply again by the offset
 * of its first byte.
 */
#include "tests/soak/reply_stream.hpp"

#include <algorithm>
#include <cstdint>

namespace kelvra::soak {

void ReplyStream::add(const Sent& sent) {
  Reply reply;
  reply.offset = bytes_.size();
  reply.damaged = sent.damaged;
  reply.first_part = sent.first.size();
  bytes_.insert(bytes_.end(), sent.first.begin(), sent.first.end());
  bytes_.insert(bytes_.end(), sent.second.begin(), sent.second.end());
  reply.length = bytes_.size() - reply.offset;
  // A reply shorter than a frame leaves the rest of frame zero.
  const std::size_t whole = std::min(reply.length, kFrameSize);
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(reply.offset), whole,
              reply.frame.begin());
  replies_.push_back(reply);
}

const ReplyStream::Reply* ReplyStream::reply_at(std::size_t offset) const {
  // add only appends, so replies_ is already sorted by offset and a binary search will do.
  const auto found =
      std::lower_bound(replies_.begin(), replies_.end(), offset,
                       [](const Reply& reply, std::size_t at) { return reply.offset < at; });
  return found != replies_.end() && found->offset == offset ? &*found : nullptr;
}

}  // namespace kelvra::soak
