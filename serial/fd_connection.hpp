#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <system_error>
#include <utility>

#include "posix/file_descriptor.hpp"
#include "serial/port_layer.hpp"
#include "serial/timed_io.hpp"

namespace kelvra::serial {

// What every connection on a descriptor shares: the descriptor itself, the time-outs, the floor
// under the read interval that the line's speed sets (line_timing.hpp), the last error, and reads
// and writes bounded by the time-outs (timed_io.hpp). A backend adds what is its own: the line
// operations, how bytes go out (its transport), and what an error of its descriptor means.
//
// Until SetCommTimeouts is called every time-out is 0: a read takes only what is already waiting
// and a write only what fits at once, so a port that was opened but never configured cannot hold
// up its user.
//
// A write that fails for good (the line hung up or gone, the connection closed or reset: EIO,
// ENXIO, EPIPE, ECONNRESET) fails every later read and write at once with that reason, without
// touching the descriptor again. A caller that does not look at its writes' results still learns
// at its next read that the line is gone, rather than reading for ever what was queued before.
class FdConnection : public Connection {
 public:
  bool SetCommTimeouts(const CommTimeouts& timeouts) override;
  bool WriteFile(std::span<const std::uint8_t> data, std::size_t& written) override;
  bool ReadFile(std::span<std::uint8_t> buffer, std::size_t& read) override;
  std::error_code last_error() const override { return last_error_; }

 protected:
  // `put` is the transport: write(2) for a terminal, send(2) without SIGPIPE for a socket.
  FdConnection(posix::FileDescriptor fd, PutBytes put) : fd_(std::move(fd)), put_(put) {}

  int fd() const { return fd_.get(); }
  // Reads wait between bytes at least as long as `line` needs (shortest_read_interval_ms).
  void use_line(const Dcb& line);
  // Keeps `error`, as the backend refines it, for last_error(); false, for a failed operation.
  bool failed(std::error_code error);
  bool failed(std::errc error) { return failed(std::make_error_code(error)); }

 private:
  // The reason to keep for an error the descriptor gave. A socket, say, sees a connection that
  // broke only as an I/O error and keeps the reason elsewhere.
  virtual std::error_code refined(std::error_code error) const { return error; }
  bool still_gone();

  posix::FileDescriptor fd_;
  PutBytes put_;
  CommTimeouts timeouts_{};
  std::uint32_t shortest_interval_ms_ = 0;
  std::error_code last_error_;
  std::error_code gone_;  // why a write failed for good; none while the line is usable
};

}  // namespace kelvra::serial
