/*
 * Fills a zeroed frame field by field and seals it last, because a later change to a covered byte
 * would break the check value.
 */
#include "protocol/command_frame.hpp"

namespace kelvra {

Frame Monta_Comando(Comando code, std::int32_t num_botao, const PackedBits& byte_saidas,
                    std::int32_t pulse_time, std::uint32_t& crc) {
  Frame frame{};
  frame[0] = code;
  frame[1] = static_cast<std::uint8_t>(num_botao & 0xFF);
  frame[2] = byte_saidas[0];
  frame[3] = byte_saidas[1];
  frame[4] = byte_saidas[2];
  // Only the low byte goes out, so 300 is sent as 44.
  frame[5] = pulse_time < 0 ? 0 : static_cast<std::uint8_t>(pulse_time & 0xFF);
  crc = close_frame(frame);
  return frame;
}

}  // namespace kelvra
