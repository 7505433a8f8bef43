#pragma once

#include <cstddef>
#include <system_error>

#include "protocol/frame.hpp"
#include "serial/serial_link.hpp"

namespace kelvra::panel {

// The panel's own exchange with the module: a frame is written as the operator's command goes out,
// and the reply is read by the poll ticks that follow, never waited for. A tick reads once,
// briefly, and completes a frame that came short with one more read.

enum class ReadOutcome { Failed, Nothing, Frame };

struct ReadResult {
  ReadOutcome outcome = ReadOutcome::Failed;
  // What the first read gave: 14 for a whole frame, 1 to 13 when a completing read followed.
  std::size_t first_count = 0;
  // The bytes both reads gave, the first `count` of the frame: fewer than 14 when the line left it
  // short.
  std::size_t count = 0;
  std::error_code error;  // when Failed
};

// One write of the 14 bytes on the link's connection; what it gave is not looked at (the connection
// keeps its error). Without a connection nothing is written.
void Escreve_Quadro(serial::SerialLink& link, const Frame& frame);

// Reads one frame into `buffer`, starting at byte 0, within the short read time-outs of the
// opening. A short first read is completed by a second read for the missing bytes, whose outcome
// is not looked at. Bytes that neither read filled are zero, save that a frame so left short is
// never one that passes its check: only its first `count` bytes are the line's.
ReadResult Le_Retorno(serial::SerialLink& link, Frame& buffer);

}  // namespace kelvra::panel
