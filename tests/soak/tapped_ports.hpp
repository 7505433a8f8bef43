#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "serial/port_layer.hpp"
#include "tests/soak/sim_log.hpp"

namespace kelvra::soak {

// One call that moved bytes, as the panel made it.
struct PortCall {
  enum class Kind { Read, Write };
  Kind kind = Kind::Read;
  int connection = 0;  // counted from 1 in the order of the openings
  std::size_t asked = 0;
  bool ok = false;
  Bytes bytes;  // read or written
};

// Passes every call to the real port layer and keeps, in order, what each read and write moved,
// so that the soak can hold every byte the panel took against what the module sent.
class TappedPortLayer final : public serial::PortLayer {
 public:
  explicit TappedPortLayer(serial::PortLayer& real) : real_(real) {}

  std::unique_ptr<serial::Connection> CreateFile(const std::string& name,
                                                 std::error_code& error) override;
  bool BuildCommDCB(const std::string& mode, serial::Dcb& dcb) override {
    return real_.BuildCommDCB(mode, dcb);
  }

  int connections() const { return connections_; }
  std::vector<PortCall> calls;

 private:
  serial::PortLayer& real_;
  int connections_ = 0;
};

}  // namespace kelvra::soak
