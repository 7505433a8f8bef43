#pragma once

#include <cstdint>
#include <optional>

#include "protocol/bit_packing.hpp"
#include "protocol/frame.hpp"

namespace kelvra {

// A status frame that passed its check: inputs from bytes 0 to 2, outputs from bytes 3 to 5.
struct Retorno_Modulo {
  Flags20 Entradas;
  Flags20 Saidas;
  PackedBits Bytes_Saidas{};  // bytes 3 to 5 whole, bits 4 to 7 of byte 3 included
};

// Checks a received frame against bytes 12 and 13 and decodes it; empty on a check failure. Either
// way the check value computed over bytes 0 to 11 is left in `crc`.
std::optional<Retorno_Modulo> Decodifica_Retorno(const Frame& frame, std::uint32_t& crc);

// The module's side: a closed status frame reporting the given input and output bytes.
Frame Monta_Retorno(const PackedBits& entradas, const PackedBits& saidas);

}  // namespace kelvra
