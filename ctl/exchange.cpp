#include "ctl/exchange.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

namespace kelvra::ctl {

namespace {

using Clock = std::chrono::steady_clock;

// A line that has carried nothing for this long has finished whatever it was sending: four
// character times at 9600 baud, rounded up to the millisecond.
constexpr std::uint32_t kQuietMs = 5;

// The panel's write bound: 300 ms a byte, then 1 ms.
constexpr std::uint32_t kWritePerByteMs = 300;
constexpr std::uint32_t kWriteConstantMs = 1;

// A wait that a stop may end is cut into slices this long, so that Ctrl+C ends the program within
// one of them rather than at the end of a long reply time-out.
constexpr std::uint32_t kSliceMs = 25;

// Whole milliseconds from now to `deadline`, rounded up; 0 once it has passed.
std::uint32_t ms_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<std::uint32_t>(left) : 0;
}

}  // namespace

ExchangeResult Exchanger::exchange(const Frame& command, bool may_repeat) {
  ExchangeResult result;
  const auto end = [&](Attempt attempt) {
    switch (attempt) {
      case Attempt::LinkLost:
        result.end = ExchangeEnd::LinkLost;
        result.error = link_error();
        break;
      case Attempt::NotTaken:
        result.end = ExchangeEnd::NotTaken;
        break;
      default:
        result.end = ExchangeEnd::Stopped;
        break;
    }
    return result;
  };
  const int sends = may_repeat ? 1 + settings_.retries : 1;
  while (result.attempts < sends) {
    if (const Attempt drained = drain(); drained != Attempt::Good) return end(drained);
    ++result.attempts;
    Retorno_Modulo reply;
    switch (const Attempt outcome = attempt(command, reply)) {
      case Attempt::Good:
        result.end = ExchangeEnd::Reply;
        result.reply = reply;
        return result;
      case Attempt::Damaged:
        ++result.damaged;
        break;
      case Attempt::Missing:
        break;
      default:
        return end(outcome);
    }
  }
  result.end = ExchangeEnd::NoAnswer;
  return result;
}

bool Exchanger::stop_requested() const {
  return stop_requested_ && stop_requested_();
}

std::uint32_t Exchanger::slice(std::uint32_t left) const {
  return stop_requested_ ? std::min(left, kSliceMs) : left;
}

Exchanger::Attempt Exchanger::drain() {
  // Until the line has been quiet for kQuietMs: a reply still coming in from an earlier exchange,
  // or the tail of some noise, is taken off the line before the command. A line that keeps
  // chattering for a whole reply time-out is left as it is; the search for the reply skips it.
  const serial::CommTimeouts quiet{.ReadIntervalTimeout = kQuietMs,
                                   .ReadTotalTimeoutConstant = kQuietMs};
  if (!connection_.SetCommTimeouts(quiet)) return Attempt::LinkLost;
  const Clock::time_point give_up = Clock::now() + std::chrono::milliseconds(settings_.timeout_ms);
  std::array<std::uint8_t, 256> scrap{};
  do {
    if (stop_requested()) return Attempt::Stopped;
    std::size_t count = 0;
    if (!connection_.ReadFile(scrap, count)) return Attempt::LinkLost;
    if (count == 0) return Attempt::Good;
  } while (Clock::now() < give_up);
  return Attempt::Good;
}

Exchanger::Attempt Exchanger::write(const Frame& command) {
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(kWritePerByteMs * command.size() + kWriteConstantMs);
  std::size_t done = 0;
  while (done < command.size()) {
    if (stop_requested()) return Attempt::Stopped;
    const std::uint32_t left = ms_until(deadline);
    if (left == 0) return Attempt::NotTaken;
    if (!connection_.SetCommTimeouts({.WriteTotalTimeoutConstant = slice(left)})) {
      return Attempt::LinkLost;
    }
    std::size_t written = 0;
    if (!connection_.WriteFile(std::span(command).subspan(done), written)) {
      return Attempt::LinkLost;
    }
    done += written;
  }
  return Attempt::Good;
}

Exchanger::Attempt Exchanger::attempt(const Frame& command, Retorno_Modulo& reply) {
  if (const Attempt written = write(command); written != Attempt::Good) return written;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(settings_.timeout_ms);

  // The reply is the first 14 bytes in a row whose check value holds, wherever it starts: a stray
  // byte before it, or a reply cut short, shifts the window and is passed over, as the module
  // itself finds commands.
  std::vector<std::uint8_t> seen;
  std::size_t start = 0;
  while (true) {
    while (seen.size() - start >= kFrameSize) {
      Frame frame{};
      std::copy_n(seen.begin() + static_cast<std::ptrdiff_t>(start), kFrameSize, frame.begin());
      std::uint32_t crc = 0;
      if (const std::optional<Retorno_Modulo> decoded = Decodifica_Retorno(frame, crc)) {
        reply = *decoded;
        return Attempt::Good;
      }
      ++start;
    }
    if (stop_requested()) return Attempt::Stopped;
    const std::uint32_t left = ms_until(deadline);
    if (left == 0) break;
    // The interval is as long as the wait, so the read ends only with the bytes that complete a
    // window or when the wait is over.
    const std::uint32_t wait = slice(left);
    const std::size_t wanted = kFrameSize - (seen.size() - start);
    if (!connection_.SetCommTimeouts(
            {.ReadIntervalTimeout = wait, .ReadTotalTimeoutConstant = wait})) {
      return Attempt::LinkLost;
    }
    std::array<std::uint8_t, kFrameSize> piece{};
    std::size_t count = 0;
    if (!connection_.ReadFile(std::span(piece).first(wanted), count)) return Attempt::LinkLost;
    seen.insert(seen.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(count));
    if (count < wanted && wait == left) break;
  }
  return seen.empty() ? Attempt::Missing : Attempt::Damaged;
}

std::error_code Exchanger::link_error() const {
  return connection_.last_error();
}

}  // namespace kelvra::ctl
