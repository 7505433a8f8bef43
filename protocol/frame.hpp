#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kelvra {

// Every exchange with the module, command and status alike, is one of these.
inline constexpr std::size_t kFrameSize = 14;
using Frame = std::array<std::uint8_t, kFrameSize>;

// Bytes 0 to 11 are covered by the check value carried in bytes 12 (high) and 13 (low).
inline constexpr std::uint16_t kCheckedBytes = 12;

// True when bytes 12 and 13 carry the check value of bytes 0 to 11, high byte first.
bool check_holds(std::span<const std::uint8_t, kFrameSize> frame);

// The bytes in decimal, one blank between them, as logs show frames.
std::string decimal_text(std::span<const std::uint8_t> bytes);

// Puts the check value of bytes 0 to 11 into bytes 12 and 13; returns it.
std::uint16_t close_frame(Frame& frame);

}  // namespace kelvra
