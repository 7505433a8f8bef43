/*
 * Wraps each connection the real layer opens, so that a read or write is forwarded first and then
 * appended to one list shared by all the layer's connections.
 */
#include "tests/soak/tapped_ports.hpp"

#include "tests/support/forwarding_connection.hpp"

namespace kelvra::soak {
namespace {

class TappedConnection final : public testing::ForwardingConnection {
 public:
  TappedConnection(std::unique_ptr<serial::Connection> real, std::vector<PortCall>& calls,
                   int number)
      : ForwardingConnection(std::move(real)), calls_(calls), number_(number) {}

  bool WriteFile(std::span<const std::uint8_t> data, std::size_t& written) override {
    const bool ok = ForwardingConnection::WriteFile(data, written);
    // A failed call is noted too, so the count must be valid and within the span even then.
    note(PortCall::Kind::Write, data.size(), ok, data.first(written));
    return ok;
  }
  bool ReadFile(std::span<std::uint8_t> buffer, std::size_t& read) override {
    const bool ok = ForwardingConnection::ReadFile(buffer, read);
    note(PortCall::Kind::Read, buffer.size(), ok, buffer.first(read));
    return ok;
  }

 private:
  void note(PortCall::Kind kind, std::size_t asked, bool ok, std::span<const std::uint8_t> moved) {
    // Copies the bytes, since the span only views a buffer the caller may reuse.
    calls_.push_back({kind, number_, asked, ok, Bytes(moved.begin(), moved.end())});
  }

  // Belongs to the layer, which must therefore outlive its connections.
  std::vector<PortCall>& calls_;
  int number_;
};

}  // namespace

std::unique_ptr<serial::Connection> TappedPortLayer::CreateFile(const std::string& name,
                                                                std::error_code& error) {
  std::unique_ptr<serial::Connection> real = real_.CreateFile(name, error);
  // A failed opening takes no number: if the second of three fails, the others are 1 and 2.
  if (!real) return nullptr;
  return std::make_unique<TappedConnection>(std::move(real), calls, ++connections_);
}

}  // namespace kelvra::soak
