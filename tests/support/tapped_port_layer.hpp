#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serial/port_layer.hpp"

namespace kelvra::testing {

// One call that moved bytes, as the caller made it.
struct PortCall {
  enum class Kind { Read, Write };
  Kind kind = Kind::Read;
  int connection = 0;  // counted from 1 in the order of the openings
  std::size_t asked = 0;
  bool ok = false;
  std::vector<std::uint8_t> bytes;  // read or written
};

// Passes every call to a real port layer and keeps, in order, what each read and write moved, so
// that a test can hold every byte the caller took against what the far end sent, see what the
// port steps asked for, and act between two reads without racing them.
class TappedPortLayer final : public serial::PortLayer {
 public:
  explicit TappedPortLayer(serial::PortLayer& real) : real_(real) {}

  std::unique_ptr<serial::Connection> CreateFile(const std::string& name,
                                                 std::error_code& error) override;
  bool BuildCommDCB(const std::string& mode, serial::Dcb& dcb) override {
    return real_.BuildCommDCB(mode, dcb);
  }

  int connections() const { return connections_; }
  // The count each read asked for, in order.
  std::vector<std::size_t> read_requests() const;

  std::vector<PortCall> calls;
  // Called after each read with the count it took.
  std::function<void(std::size_t)> after_read;

 private:
  serial::PortLayer& real_;
  int connections_ = 0;
};

}  // namespace kelvra::testing
