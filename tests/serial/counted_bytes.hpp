#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

#include "protocol/frame.hpp"

namespace kelvra::testing {

// `count` bytes counting up from `first`, so that a test sees which bytes went where.
inline std::vector<std::uint8_t> counting(std::size_t count, std::uint8_t first = 1) {
  std::vector<std::uint8_t> bytes(count);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// `head` in the first bytes of a frame, zeros behind.
inline Frame frame_of(const std::vector<std::uint8_t>& head) {
  Frame frame{};
  std::copy(head.begin(), head.end(), frame.begin());
  return frame;
}

}  // namespace kelvra::testing
