/*
 * Records the reads and writes made through a real port layer. The layer wraps each connection it
 * opens in a tap, which makes the real call first, then adds its outcome to the layer's list, so
 * calls on several connections end up in one sequence.
 */
#include "tests/support/tapped_port_layer.hpp"

#include "tests/support/forwarding_connection.hpp"

namespace kelvra::testing {
namespace {

class TappedConnection final : public ForwardingConnection {
 public:
  TappedConnection(std::unique_ptr<serial::Connection> real, TappedPortLayer& layer, int number)
      : ForwardingConnection(std::move(real)), layer_(layer), number_(number) {}

  bool WriteFile(std::span<const std::uint8_t> data, std::size_t& written) override {
    const bool ok = ForwardingConnection::WriteFile(data, written);
    // Relies on the real call setting the count even when it fails, and never above the size asked
    // for.
    note(PortCall::Kind::Write, data.size(), ok, data.first(written));
    return ok;
  }
  bool ReadFile(std::span<std::uint8_t> buffer, std::size_t& read) override {
    const bool ok = ForwardingConnection::ReadFile(buffer, read);
    note(PortCall::Kind::Read, buffer.size(), ok, buffer.first(read));
    // Runs after the read is noted, so the hook finds it as the last entry of calls.
    if (layer_.after_read) layer_.after_read(read);
    return ok;
  }

 private:
  void note(PortCall::Kind kind, std::size_t asked, bool ok, std::span<const std::uint8_t> moved) {
    // The bytes are copied, because the caller may reuse its buffer.
    layer_.calls.push_back({kind, number_, asked, ok, {moved.begin(), moved.end()}});
  }

  // The layer must outlive the connections it made.
  TappedPortLayer& layer_;
  int number_;
};

}  // namespace

std::unique_ptr<serial::Connection> TappedPortLayer::CreateFile(const std::string& name,
                                                                std::error_code& error) {
  std::unique_ptr<serial::Connection> real = real_.CreateFile(name, error);
  if (!real) return nullptr;
  // Counted just for an opening that succeeded, so failed ones leave no gap in the numbers.
  return std::make_unique<TappedConnection>(std::move(real), *this, ++connections_);
}

std::vector<std::size_t> TappedPortLayer::read_requests() const {
  std::vector<std::size_t> requests;
  for (const PortCall& call : calls) {
    if (call.kind == PortCall::Kind::Read) requests.push_back(call.asked);
  }
  return requests;
}

}  // namespace kelvra::testing
