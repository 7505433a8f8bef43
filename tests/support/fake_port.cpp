#include "tests/support/fake_port.hpp"

#include <algorithm>

namespace kelvra::testing {

namespace {

class FakeConnection : public serial::Connection {
 public:
  FakeConnection(std::shared_ptr<FakeLine> line, const FailingStep& failing)
      : line_(std::move(line)), failing_(failing) {
    line_->held = true;
    ++line_->openings;
  }
  ~FakeConnection() override { line_->held = false; }
  FakeConnection(const FakeConnection&) = delete;
  FakeConnection& operator=(const FakeConnection&) = delete;

  bool GetCommState(serial::Dcb& dcb) override {
    if (failing_ == FailingStep::GetCommState) return false;
    dcb = line_->dcb;
    return true;
  }
  bool SetCommState(const serial::Dcb& dcb) override {
    if (failing_ == FailingStep::SetCommState) return false;
    line_->dcb = dcb;
    return true;
  }
  bool SetupComm(std::uint32_t, std::uint32_t) override {
    return failing_ != FailingStep::SetupComm;
  }
  bool SetCommTimeouts(const serial::CommTimeouts& timeouts) override {
    if (failing_ == FailingStep::SetCommTimeouts) return false;
    line_->timeouts = timeouts;
    return true;
  }
  bool EscapeCommFunction(serial::Escape function) override {
    line_->escapes.push_back(function);
    return true;
  }
  bool WriteFile(std::span<const std::uint8_t> data, std::size_t& written) override {
    written = 0;
    if (line_->hung_up) return false;
    line_->written.emplace_back(data.begin(), data.end());
    written = data.size();
    return true;
  }
  bool ReadFile(std::span<std::uint8_t> buffer, std::size_t& read) override {
    read = 0;
    line_->read_requests.push_back(buffer.size());
    if (line_->hung_up) return false;
    if (line_->arrivals.empty()) return true;
    Bytes& burst = line_->arrivals.front();
    read = std::min(buffer.size(), burst.size());
    std::copy_n(burst.begin(), read, buffer.begin());
    burst.erase(burst.begin(), burst.begin() + static_cast<std::ptrdiff_t>(read));
    if (burst.empty()) line_->arrivals.pop_front();
    return true;
  }

 private:
  std::shared_ptr<FakeLine> line_;
  const FailingStep& failing_;
};

}  // namespace

std::shared_ptr<FakeLine> FakePortLayer::add(const std::string& name) {
  auto line = std::make_shared<FakeLine>();
  lines_[name] = line;
  return line;
}

std::unique_ptr<serial::Connection> FakePortLayer::CreateFile(const std::string& name) {
  opened_names.push_back(name);
  const auto found = lines_.find(name);
  if (found == lines_.end() || found->second->held) return nullptr;
  return std::make_unique<FakeConnection>(found->second, failing);
}

bool FakePortLayer::BuildCommDCB(const std::string& mode, serial::Dcb& dcb) {
  mode_texts.push_back(mode);
  if (failing == FailingStep::BuildCommDCB) return false;
  dcb.BaudRate = 9600;
  dcb.ByteSize = 8;
  dcb.parity = serial::Parity::None;
  dcb.stop_bits = serial::StopBits::One;
  return true;
}

}  // namespace kelvra::testing
