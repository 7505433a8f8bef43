#pragma once

#include <QByteArray>
#include <cstdint>

namespace kelvra::pictures::testing {

// Little-endian fields of a Windows picture file, read back for the tests.
inline std::uint32_t u16_at(const QByteArray& bytes, qsizetype offset) {
  return static_cast<std::uint8_t>(bytes[offset]) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[offset + 1])) << 8;
}

inline std::uint32_t u32_at(const QByteArray& bytes, qsizetype offset) {
  return u16_at(bytes, offset) | u16_at(bytes, offset + 2) << 16;
}

}  // namespace kelvra::pictures::testing
