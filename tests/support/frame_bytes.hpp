#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "protocol/frame.hpp"

namespace kelvra::testing {

// Bytes as they travel on a line: frames, parts of frames and what lies between them.
using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(const Frame& frame) {
  return Bytes(frame.begin(), frame.end());
}

inline Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace kelvra::testing
