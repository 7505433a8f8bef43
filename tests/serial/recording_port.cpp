/*
 * Wraps each connection that the real layer opens, so that a read first notes the size asked for,
 * then goes to the real port, and then runs the test's hook before its caller sees the result.
 */
#include "tests/serial/recording_port.hpp"

#include "tests/support/forwarding_connection.hpp"

namespace kelvra::testing {

namespace {

class RecordingConnection : public ForwardingConnection {
 public:
  RecordingConnection(std::unique_ptr<serial::Connection> real, RecordingPortLayer& layer)
      : ForwardingConnection(std::move(real)), layer_(layer) {}

  bool ReadFile(std::span<std::uint8_t> buffer, std::size_t& read) override {
    layer_.read_requests.push_back(buffer.size());
    const bool ok = ForwardingConnection::ReadFile(buffer, read);
    // The hook runs after a failed read too, which is why the result is kept until it returns.
    if (layer_.after_read) layer_.after_read(read);
    return ok;
  }

 private:
  RecordingPortLayer& layer_;
};

}  // namespace

std::unique_ptr<serial::Connection> RecordingPortLayer::CreateFile(const std::string& name,
                                                                   std::error_code& error) {
  std::unique_ptr<serial::Connection> real = real_.CreateFile(name, error);
  if (!real) return nullptr;
  return std::make_unique<RecordingConnection>(std::move(real), *this);
}

}  // namespace kelvra::testing
