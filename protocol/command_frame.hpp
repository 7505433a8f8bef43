#pragma once

#include <cstdint>

#include "protocol/bit_packing.hpp"
#include "protocol/frame.hpp"

namespace kelvra {

// The eight codes a command frame carries in byte 0; no other value is ever sent.
enum Comando : std::uint8_t {
  Cmd_Atualizar = 10,
  Cmd_Liga = 11,
  Cmd_Desliga = 12,
  Cmd_Pulsar = 14,
  Cmd_Binario = 15,
  Cmd_Binario_Pulsar = 17,
  Cmd_Liga_Todos = 18,
  Cmd_Desliga_Todos = 19,
};

// What the panel's pulse field holds at start: frames other than pulses carry it too.
inline constexpr std::int32_t kDefaultPulseUnits = 10;

// Byte 5 carries a pulse's length in units of 25 ms; a pulse anyone means is 1 to 255 of them.
inline constexpr int kPulseUnitMs = 25;
inline constexpr int kShortestPulseMs = kPulseUnitMs;
inline constexpr int kLongestPulseMs = 255 * kPulseUnitMs;

// Builds the 14-byte command frame: code, the low byte of the output number, the three output
// bytes, the low byte of the pulse time (in 25 ms units), six reserved zeros and the check value,
// high byte first. The check value is also left in `crc`. A negative pulse time goes out as 0:
// its low byte would otherwise ask for a pulse of up to 6.4 s that nobody meant.
Frame Monta_Comando(Comando code, std::int32_t num_botao, const PackedBits& byte_saidas,
                    std::int32_t pulse_time, std::uint32_t& crc);

}  // namespace kelvra
