/*
 * Lets a tap sit between a caller and a serial connection while overriding just what it watches.
 * Arguments, out-parameters and results pass through unchanged, and an override reaches the real
 * connection by calling the base version.
 */
#pragma once

#include <memory>
#include <utility>

#include "serial/port_layer.hpp"

namespace kelvra::testing {

// A connection that hands every call to a real one; taps that watch the traffic override the
// calls they watch.
class ForwardingConnection : public serial::Connection {
 public:
  // Takes ownership, so the real connection closes with this one. It must not be null, since the
  // methods use it unchecked.
  explicit ForwardingConnection(std::unique_ptr<serial::Connection> real)
      : real_(std::move(real)) {}

  bool GetCommState(serial::Dcb& dcb) override { return real_->GetCommState(dcb); }
  bool SetCommState(const serial::Dcb& dcb) override { return real_->SetCommState(dcb); }
  bool SetupComm(std::uint32_t in_queue, std::uint32_t out_queue) override {
    return real_->SetupComm(in_queue, out_queue);
  }
  bool SetCommTimeouts(const serial::CommTimeouts& timeouts) override {
    return real_->SetCommTimeouts(timeouts);
  }
  bool EscapeCommFunction(serial::Escape function) override {
    return real_->EscapeCommFunction(function);
  }
  bool WriteFile(std::span<const std::uint8_t> data, std::size_t& written) override {
    return real_->WriteFile(data, written);
  }
  bool ReadFile(std::span<std::uint8_t> buffer, std::size_t& read) override {
    return real_->ReadFile(buffer, read);
  }
  // Asks the real connection, so the error is the one it keeps for its own calls.
  std::error_code last_error() const override { return real_->last_error(); }

 private:
  std::unique_ptr<serial::Connection> real_;
};

}  // namespace kelvra::testing
