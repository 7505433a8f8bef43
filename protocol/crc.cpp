/*
 * Computes the check value bit by bit, highest bit first, without a table.
 */
#include "protocol/crc.hpp"

#include <cassert>

namespace kelvra {

void Calcula_CRC(std::span<const std::uint8_t> data, std::uint16_t count, std::uint32_t& crc) {
  assert(count <= data.size());
  crc = 0;
  for (std::size_t i = 0; i < count; ++i) {
    crc ^= static_cast<std::uint32_t>(data[i]) << 8;
    for (int bit = 0; bit < 8; ++bit) {
      // Bits pushed above bit 15 never affect this test and are masked off at the end: the single
      // byte 0x01 reaches 0x8000, then 0x18005, and gives 0x8005.
      crc = (crc & 0x8000u) != 0 ? (crc << 1) ^ 0x8005u : crc << 1;
    }
  }
  crc &= 0xFFFFu;
}

std::uint16_t crc16_umts(std::span<const std::uint8_t> data) {
  std::uint32_t crc = 0;
  Calcula_CRC(data, static_cast<std::uint16_t>(data.size()), crc);
  return static_cast<std::uint16_t>(crc);
}

}  // namespace kelvra
