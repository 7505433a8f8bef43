#pragma once

#include <array>
#include <cassert>
#include <cstdint>

namespace kelvra {

// The numbers 1 to 20 (outputs or inputs) packed into three bytes: 1 to 4 in bits 0 to 3 of the
// first, 5 to 12 in bits 0 to 7 of the second, 13 to 20 in bits 0 to 7 of the third.
inline constexpr int kPoints = 20;
using PackedBits = std::array<std::uint8_t, 3>;

struct BitPosition {
  int byte;
  std::uint8_t mask;
};

constexpr BitPosition bit_position(int n) {
  assert(n >= 1 && n <= kPoints);
  if (n <= 4) return {0, static_cast<std::uint8_t>(1u << (n - 1))};
  if (n <= 12) return {1, static_cast<std::uint8_t>(1u << (n - 5))};
  return {2, static_cast<std::uint8_t>(1u << (n - 13))};
}

constexpr bool packed_bit(const PackedBits& bytes, int n) {
  const BitPosition at = bit_position(n);
  return (bytes[at.byte] & at.mask) != 0;
}

constexpr void set_packed_bit(PackedBits& bytes, int n, bool on) {
  const BitPosition at = bit_position(n);
  if (on) {
    bytes[at.byte] = static_cast<std::uint8_t>(bytes[at.byte] | at.mask);
  } else {
    bytes[at.byte] = static_cast<std::uint8_t>(bytes[at.byte] & ~at.mask);
  }
}

// Every point's bit set, and no other: the first byte uses only its low four bits.
inline constexpr PackedBits kAllPoints = [] {
  PackedBits bytes{};
  for (int n = 1; n <= kPoints; ++n) set_packed_bit(bytes, n, true);
  return bytes;
}();

// Twenty 0/1 flags indexed 1 to 20, as the panel and the decoded status frame keep them.
class Flags20 {
 public:
  constexpr std::uint8_t& operator[](int n) {
    assert(n >= 1 && n <= kPoints);
    return flags_[static_cast<std::size_t>(n - 1)];
  }
  constexpr std::uint8_t operator[](int n) const {
    assert(n >= 1 && n <= kPoints);
    return flags_[static_cast<std::size_t>(n - 1)];
  }
  friend constexpr bool operator==(const Flags20&, const Flags20&) = default;

 private:
  std::array<std::uint8_t, kPoints> flags_{};
};

constexpr Flags20 unpack_flags(const PackedBits& bytes) {
  Flags20 flags;
  for (int n = 1; n <= kPoints; ++n) flags[n] = packed_bit(bytes, n) ? 1 : 0;
  return flags;
}

}  // namespace kelvra
