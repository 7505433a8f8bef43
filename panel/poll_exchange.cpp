#include "panel/poll_exchange.hpp"

#include <span>

namespace kelvra::panel {

void Escreve_Quadro(serial::SerialLink& link, const Frame& frame) {
  serial::Connection* connection = link.connection();
  if (connection == nullptr) return;
  std::size_t written = 0;
  connection->WriteFile(frame, written);
}

ReadResult Le_Retorno(serial::SerialLink& link, Frame& buffer) {
  buffer.fill(0);
  serial::Connection* connection = link.connection();
  if (connection == nullptr) {
    return {ReadOutcome::Failed, 0, 0, std::make_error_code(std::errc::bad_file_descriptor)};
  }

  std::size_t n = 0;
  if (!connection->ReadFile(buffer, n)) {
    return {ReadOutcome::Failed, n, n, connection->last_error()};
  }
  if (n == 0) return {ReadOutcome::Nothing, 0, 0, {}};
  std::size_t rest = 0;
  if (n < buffer.size()) {
    connection->ReadFile(std::span(buffer).subspan(n), rest);
    // The bytes no read filled stay zero, and zeros pass the check, which starts from zero: a lone
    // 0 from line noise, or the zero first bytes of a reply whose rest came late, would otherwise
    // be taken as "every input inactive, every output off". A frame left short never passes; the
    // byte changed for it is one that never came.
    if (n + rest < buffer.size() && check_holds(buffer)) buffer.back() ^= 1;
  }
  return {ReadOutcome::Frame, n, n + rest, {}};
}

}  // namespace kelvra::panel
