/*
 * Writing and checking share one CRC and one byte order, so a frame sealed by close_frame passes
 * check_holds until a byte changes.
 */
#include "protocol/frame.hpp"

#include "protocol/crc.hpp"

namespace kelvra {

bool check_holds(std::span<const std::uint8_t, kFrameSize> frame) {
  return crc16_umts(frame.first<kCheckedBytes>()) == ((frame[12] << 8) | frame[13]);
}

std::string decimal_text(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    // Blanks go before every number but the first: 10, 0, 255 gives "10 0 255".
    if (!text.empty()) text += ' ';
    text += std::to_string(byte);
  }
  return text;
}

std::uint16_t close_frame(Frame& frame) {
  const std::uint16_t crc = crc16_umts(std::span(frame).first<kCheckedBytes>());
  frame[12] = static_cast<std::uint8_t>(crc >> 8);
  frame[13] = static_cast<std::uint8_t>(crc & 0xFFu);
  return crc;
}

}  // namespace kelvra
