// The check and decoding of a status frame: a frame decodes exactly when its check value holds, and
// a decoded record packs back to the bytes it came from.
#include <cstdlib>
#include <cstring>

#include "fuzz/require.hpp"
#include "protocol/crc.hpp"
#include "protocol/status_frame.hpp"

using kelvra::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvra;
  Frame frame{};
  std::memcpy(frame.data(), data, std::min(size, frame.size()));

  std::uint32_t crc = 0xFFFFFFFF;
  const std::optional<Retorno_Modulo> reply = Decodifica_Retorno(frame, crc);
  require(crc == crc16_umts(std::span(frame).first(kCheckedBytes)));
  require(reply.has_value() == check_holds(frame));
  if (!reply) return 0;

  PackedBits inputs{};
  PackedBits outputs{};
  for (int n = 1; n <= kPoints; ++n) {
    set_packed_bit(inputs, n, reply->Entradas[n] != 0);
    set_packed_bit(outputs, n, reply->Saidas[n] != 0);
  }
  require(inputs ==
          (PackedBits{static_cast<std::uint8_t>(frame[0] & kAllPoints[0]), frame[1], frame[2]}));
  require(reply->Bytes_Saidas == (PackedBits{frame[3], frame[4], frame[5]}));
  require(outputs ==
          (PackedBits{static_cast<std::uint8_t>(frame[3] & kAllPoints[0]), frame[4], frame[5]}));
  return 0;
}
