#pragma once

#include <cstdint>

#include "protocol/bit_packing.hpp"

namespace kelvra::panel {

// Num_Botao values besides the outputs 1 to 20.
inline constexpr std::int32_t kStatusRequest = 0;
inline constexpr std::int32_t kAllOn = 98;
inline constexpr std::int32_t kAllOff = 99;

// What the operator last asked for, what the module last reported, and what the next command is
// about. All zero at start; never stored.
struct PanelState {
  Flags20 St_Botao;      // wanted state of output N by its button: 1 on, 0 off
  Flags20 St_Ret_Botao;  // state of output N as the module last reported it
  std::int32_t Num_Botao = kStatusRequest;
  std::uint32_t CRC = 0;  // the last check value computed, sent or received
  // The output state that goes out in every command frame: outputs 1 to 4, 5 to 12, 13 to 20.
  // Bits 4 to 7 of the first keep whatever the last good reply carried.
  std::uint8_t Byte_Saidas1 = 0;
  std::uint8_t Byte_Saidas2 = 0;
  std::uint8_t Byte_Saidas3 = 0;

  PackedBits output_bytes() const { return {Byte_Saidas1, Byte_Saidas2, Byte_Saidas3}; }
  void set_output_bytes(const PackedBits& bytes) {
    Byte_Saidas1 = bytes[0];
    Byte_Saidas2 = bytes[1];
    Byte_Saidas3 = bytes[2];
  }
};

}  // namespace kelvra::panel
