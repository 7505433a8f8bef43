/*
 * Runs reads and writes on a descriptor under the stored time-outs and keeps the reason of the
 * last failure. A write that fails for good sets `gone_`, and every later read or write returns
 * that reason before reaching the descriptor.
 */
#include "serial/fd_connection.hpp"

#include <cerrno>

#include "serial/line_timing.hpp"

namespace kelvra::serial {

namespace {

// Errors after which no byte will ever pass the descriptor again.
bool for_good(std::error_code error) {
  // The errno values below have their meaning only in this category.
  if (error.category() != std::generic_category()) return false;
  switch (error.value()) {
    case EIO:
    case ENXIO:
    case EPIPE:
    case ECONNRESET:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool FdConnection::SetCommTimeouts(const CommTimeouts& timeouts) {
  timeouts_ = timeouts;
  return true;
}

bool FdConnection::WriteFile(std::span<const std::uint8_t> data, std::size_t& written) {
  written = 0;
  if (gone_) return still_gone();
  std::error_code error;
  if (timed_write(fd(), data, timeouts_, written, error, put_)) return true;
  failed(error);
  // The raw error decides, but the refined one that failed() has just stored is kept.
  if (for_good(error)) gone_ = last_error_;
  return false;
}

bool FdConnection::ReadFile(std::span<std::uint8_t> buffer, std::size_t& read) {
  read = 0;
  if (gone_) return still_gone();
  std::error_code error;
  // The floor is applied at each read and `timeouts_` stays as given, so use_line and
  // SetCommTimeouts may come in either order.
  if (timed_read(fd(), buffer, with_read_interval_at_least(timeouts_, shortest_interval_ms_), read,
                 error)) {
    return true;
  }
  return failed(error);
}

void FdConnection::use_line(const Dcb& line) {
  shortest_interval_ms_ = shortest_read_interval_ms(line);
}

bool FdConnection::failed(std::error_code error) {
  last_error_ = refined(error);
  return false;
}

bool FdConnection::still_gone() {
  last_error_ = gone_;
  return false;
}

}  // namespace kelvra::serial
