#include "ctl/exchange.hpp"

#include <array>
#include <cstdint>

namespace kelvra::ctl {

namespace {

// Far more than any module sends unasked; a line that keeps chattering past it is left as it is
// and the check of the reply sorts things out.
constexpr std::size_t kLongestDrain = 64 * 1024;

// The panel's write bound: 300 ms a byte, then 1 ms.
constexpr std::uint32_t kWritePerByteMs = 300;
constexpr std::uint32_t kWriteConstantMs = 1;

}  // namespace

ExchangeResult Exchanger::exchange(const Frame& command, bool may_repeat) {
  ExchangeResult result;
  const int sends = may_repeat ? 1 + settings_.retries : 1;
  while (result.attempts < sends) {
    if (!drain()) {
      result.end = ExchangeEnd::LinkLost;
      result.error = link_error();
      return result;
    }
    ++result.attempts;
    Retorno_Modulo reply;
    switch (attempt(command, reply)) {
      case Attempt::Good:
        result.end = ExchangeEnd::Reply;
        result.reply = reply;
        return result;
      case Attempt::Damaged:
        ++result.damaged;
        break;
      case Attempt::Missing:
        break;
      case Attempt::LinkLost:
        result.end = ExchangeEnd::LinkLost;
        result.error = link_error();
        return result;
    }
  }
  result.end = ExchangeEnd::NoAnswer;
  return result;
}

bool Exchanger::drain() {
  // All time-outs 0: a read takes only what is already waiting.
  if (!connection_.SetCommTimeouts({})) return false;
  std::array<std::uint8_t, 256> scrap{};
  std::size_t drained = 0;
  while (drained < kLongestDrain) {
    std::size_t count = 0;
    if (!connection_.ReadFile(scrap, count)) return false;
    if (count == 0) return true;
    drained += count;
  }
  return true;
}

Exchanger::Attempt Exchanger::attempt(const Frame& command, Retorno_Modulo& reply) {
  const auto timeout = static_cast<std::uint32_t>(settings_.timeout_ms);
  // The interval is as long as the whole wait, so the read ends only with 14 bytes or the time-out.
  const serial::CommTimeouts timeouts{.ReadIntervalTimeout = timeout,
                                      .ReadTotalTimeoutMultiplier = 0,
                                      .ReadTotalTimeoutConstant = timeout,
                                      .WriteTotalTimeoutMultiplier = kWritePerByteMs,
                                      .WriteTotalTimeoutConstant = kWriteConstantMs};
  if (!connection_.SetCommTimeouts(timeouts)) return Attempt::LinkLost;
  std::size_t written = 0;
  if (!connection_.WriteFile(command, written)) return Attempt::LinkLost;

  Frame frame{};
  std::size_t count = 0;
  if (!connection_.ReadFile(frame, count)) return Attempt::LinkLost;
  if (count == 0) return Attempt::Missing;
  if (count < frame.size()) return Attempt::Damaged;
  std::uint32_t crc = 0;
  const std::optional<Retorno_Modulo> decoded = Decodifica_Retorno(frame, crc);
  if (!decoded) return Attempt::Damaged;
  reply = *decoded;
  return Attempt::Good;
}

std::error_code Exchanger::link_error() const {
  return connection_.last_error();
}

}  // namespace kelvra::ctl
