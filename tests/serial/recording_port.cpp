#include "tests/serial/recording_port.hpp"

namespace kelvra::testing {

namespace {

class RecordingConnection : public serial::Connection {
 public:
  RecordingConnection(std::unique_ptr<serial::Connection> real, RecordingPortLayer& layer)
      : real_(std::move(real)), layer_(layer) {}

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
    layer_.read_requests.push_back(buffer.size());
    const bool ok = real_->ReadFile(buffer, read);
    if (layer_.after_read) layer_.after_read(read);
    return ok;
  }

 private:
  std::unique_ptr<serial::Connection> real_;
  RecordingPortLayer& layer_;
};

}  // namespace

std::unique_ptr<serial::Connection> RecordingPortLayer::CreateFile(const std::string& name) {
  std::unique_ptr<serial::Connection> real = real_.CreateFile(name);
  if (!real) return nullptr;
  return std::make_unique<RecordingConnection>(std::move(real), *this);
}

}  // namespace kelvra::testing
