/*
 * Decodes a received frame into input and output flags once its check holds, and builds such a
 * frame from packed bytes; both directions must keep the same byte layout.
 */
#include "protocol/status_frame.hpp"

#include "protocol/command_frame.hpp"
#include "protocol/crc.hpp"

namespace kelvra {

std::optional<Retorno_Modulo> Decodifica_Retorno(const Frame& frame, std::uint32_t& crc) {
  Calcula_CRC(frame, kCheckedBytes, crc);
  if (!check_holds(frame)) return std::nullopt;

  Retorno_Modulo status;
  status.Entradas = unpack_flags({frame[0], frame[1], frame[2]});
  status.Bytes_Saidas = {frame[3], frame[4], frame[5]};
  status.Saidas = unpack_flags(status.Bytes_Saidas);
  return status;
}

Frame Monta_Retorno(const PackedBits& entradas, const PackedBits& saidas) {
  Frame frame{};
  frame[0] = entradas[0];
  frame[1] = entradas[1];
  frame[2] = entradas[2];
  frame[3] = saidas[0];
  frame[4] = saidas[1];
  frame[5] = saidas[2];
  // Comes last, since the check value is computed over the bytes set above.
  close_frame(frame);
  return frame;
}

}  // namespace kelvra
