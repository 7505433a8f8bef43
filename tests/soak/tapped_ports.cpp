#include "tests/soak/tapped_ports.hpp"

namespace kelvra::soak {
namespace {

class TappedConnection final : public serial::Connection {
 public:
  TappedConnection(std::unique_ptr<serial::Connection> real, std::vector<PortCall>& calls,
                   int number)
      : real_(std::move(real)), calls_(calls), number_(number) {}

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
    const bool ok = real_->WriteFile(data, written);
    note(PortCall::Kind::Write, data.size(), ok, data.first(written));
    return ok;
  }
  bool ReadFile(std::span<std::uint8_t> buffer, std::size_t& read) override {
    const bool ok = real_->ReadFile(buffer, read);
    note(PortCall::Kind::Read, buffer.size(), ok, buffer.first(read));
    return ok;
  }

 private:
  void note(PortCall::Kind kind, std::size_t asked, bool ok, std::span<const std::uint8_t> moved) {
    calls_.push_back({kind, number_, asked, ok, Bytes(moved.begin(), moved.end())});
  }

  std::unique_ptr<serial::Connection> real_;
  std::vector<PortCall>& calls_;
  int number_;
};

}  // namespace

std::unique_ptr<serial::Connection> TappedPortLayer::CreateFile(const std::string& name) {
  std::unique_ptr<serial::Connection> real = real_.CreateFile(name);
  if (!real) return nullptr;
  return std::make_unique<TappedConnection>(std::move(real), calls, ++connections_);
}

}  // namespace kelvra::soak
