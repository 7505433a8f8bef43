#pragma once

#include <cstdint>
#include <span>

namespace kelvra {

// CRC-16/UMTS: polynomial 0x8005, initial value 0, neither input nor result reflected, no final
// XOR. Covers the first `count` bytes of `data`; `count` must not exceed its size. `crc` is cleared
// first and serves as the accumulator, so it ends with the check value in its low 16 bits.
void Calcula_CRC(std::span<const std::uint8_t> data, std::uint16_t count, std::uint32_t& crc);

// The same check value, returned.
std::uint16_t crc16_umts(std::span<const std::uint8_t> data);

}  // namespace kelvra
