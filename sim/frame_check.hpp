#pragma once

#include <cstdint>
#include <span>

#include "protocol/crc.hpp"
#include "protocol/frame.hpp"

namespace kelvra::sim {

// True when bytes 12 and 13 carry the check value of bytes 0 to 11, high byte first.
inline bool check_holds(std::span<const std::uint8_t, kFrameSize> frame) {
  return crc16_umts(frame.first<kCheckedBytes>()) == ((frame[12] << 8) | frame[13]);
}

}  // namespace kelvra::sim
