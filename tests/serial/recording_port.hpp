#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serial/port_layer.hpp"

namespace kelvra::testing {

// Passes everything to a real port layer and notes each read's request, so that a test can see
// what the port steps asked for and act between two reads without racing them.
class RecordingPortLayer : public serial::PortLayer {
 public:
  explicit RecordingPortLayer(serial::PortLayer& real) : real_(real) {}

  std::unique_ptr<serial::Connection> CreateFile(const std::string& name,
                                                 std::error_code& error) override;
  bool BuildCommDCB(const std::string& mode, serial::Dcb& dcb) override {
    return real_.BuildCommDCB(mode, dcb);
  }

  std::vector<std::size_t> read_requests;
  // Called after each read with its count.
  std::function<void(std::size_t)> after_read;

 private:
  serial::PortLayer& real_;
};

}  // namespace kelvra::testing
