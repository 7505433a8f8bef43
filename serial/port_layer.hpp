#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <system_error>

namespace kelvra::serial {

enum class Parity : std::uint8_t { None, Odd, Even, Mark, Space };
enum class StopBits : std::uint8_t { One, OneAndHalf, Two };

// Line settings of a port.
struct Dcb {
  std::uint32_t BaudRate = 0;
  std::uint8_t ByteSize = 8;
  Parity parity = Parity::None;
  StopBits stop_bits = StopBits::One;
  friend bool operator==(const Dcb&, const Dcb&) = default;
};

// All in milliseconds. A read asked for k bytes ends when k bytes came, once a byte came as soon as
// ReadIntervalTimeout passes without another, and at the latest after
// k * ReadTotalTimeoutMultiplier + ReadTotalTimeoutConstant. A write of k bytes ends at the latest
// after k * WriteTotalTimeoutMultiplier + WriteTotalTimeoutConstant. Ending by a time-out is
// success with what came so far.
struct CommTimeouts {
  std::uint32_t ReadIntervalTimeout = 0;
  std::uint32_t ReadTotalTimeoutMultiplier = 0;
  std::uint32_t ReadTotalTimeoutConstant = 0;
  std::uint32_t WriteTotalTimeoutMultiplier = 0;
  std::uint32_t WriteTotalTimeoutConstant = 0;
  friend bool operator==(const CommTimeouts&, const CommTimeouts&) = default;
};

enum class Escape : std::uint8_t { CLRRTS = 4, SETDTR = 5 };

// One open port. Destroying it closes the port. Every operation returns false on failure, and
// last_error() then says why.
class Connection {
 public:
  virtual ~Connection() = default;

  virtual bool GetCommState(Dcb& dcb) = 0;
  virtual bool SetCommState(const Dcb& dcb) = 0;
  virtual bool SetupComm(std::uint32_t in_queue, std::uint32_t out_queue) = 0;
  virtual bool SetCommTimeouts(const CommTimeouts& timeouts) = 0;
  virtual bool EscapeCommFunction(Escape function) = 0;
  // `written` and `read` are the counts of bytes moved, also when the call fails part way.
  virtual bool WriteFile(std::span<const std::uint8_t> data, std::size_t& written) = 0;
  // A read that ends by a time-out succeeds with the bytes that came, possibly none; a port that
  // is gone or hung up fails.
  virtual bool ReadFile(std::span<std::uint8_t> buffer, std::size_t& read) = 0;

  // The operating system's reason for the last operation that failed, kept until the next failure;
  // empty while none has failed. A line that hung up reads as an I/O error.
  virtual std::error_code last_error() const = 0;
};

// Opens ports and builds line settings from a mode text.
class PortLayer {
 public:
  virtual ~PortLayer() = default;

  // An existing port for exclusive reading and writing. Null when it cannot be opened, and `error`
  // then says why: a missing device is not a refused permission is not a port held by another
  // program (ENOENT, EACCES, EBUSY or EWOULDBLOCK ...).
  virtual std::unique_ptr<Connection> CreateFile(const std::string& name,
                                                 std::error_code& error) = 0;
  // Fills `dcb` from a mode text such as "COM6: baud=9600 parity=n data=8 stop=1".
  virtual bool BuildCommDCB(const std::string& mode, Dcb& dcb) = 0;
};

}  // namespace kelvra::serial
