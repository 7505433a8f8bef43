#include "serial/exchange.hpp"

#include <algorithm>
#include <array>

#include "protocol/frame_scanner.hpp"

namespace kelvra::serial {

namespace {

using Clock = std::chrono::steady_clock;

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
        result.error = connection_.last_error();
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
    if (const Attempt drained = drain(result.drained); drained != Attempt::Good) {
      return end(drained);
    }
    ++result.attempts;
    switch (const Attempt outcome = attempt(command, result)) {
      case Attempt::Good:
        result.end = ExchangeEnd::Reply;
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

Exchanger::Attempt Exchanger::drain(std::size_t& drained) {
  // Until the line has been quiet for the quiet time: a reply still coming in from an earlier
  // exchange, or the tail of some noise, is taken off the line before the command. A line that
  // keeps chattering for a whole reply time-out is left as it is; the search for the reply skips
  // it.
  const auto quiet = static_cast<std::uint32_t>(settings_.quiet.count());
  if (!connection_.SetCommTimeouts(
          {.ReadIntervalTimeout = quiet, .ReadTotalTimeoutConstant = quiet})) {
    return Attempt::LinkLost;
  }
  const Clock::time_point give_up = Clock::now() + std::chrono::milliseconds(settings_.timeout_ms);
  std::array<std::uint8_t, 256> scrap{};
  do {
    if (stop_requested()) return Attempt::Stopped;
    std::size_t count = 0;
    if (!connection_.ReadFile(scrap, count)) return Attempt::LinkLost;
    if (count == 0) return Attempt::Good;
    drained += count;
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

Exchanger::Attempt Exchanger::attempt(const Frame& command, ExchangeResult& result) {
  result.frame = {};
  result.received = 0;
  if (const Attempt written = write(command); written != Attempt::Good) return written;
  const auto wait_ms = std::chrono::milliseconds(settings_.timeout_ms);
  const Clock::time_point written_at = Clock::now();
  const Clock::time_point deadline = written_at + wait_ms;

  // A stray byte before the reply, or a reply cut short, is passed over as the module itself
  // passes over what makes no command. Whatever comes within the wait is handed over as of its
  // start, so that none of it goes stale however late the reads end.
  FrameScanner scanner(wait_ms);
  while (true) {
    if (const std::optional<Frame> frame = scanner.next()) {
      std::uint32_t crc = 0;
      result.reply = Decodifica_Retorno(*frame, crc);
      result.frame = *frame;
      return Attempt::Good;
    }
    if (stop_requested()) return Attempt::Stopped;
    const std::uint32_t left = ms_until(deadline);
    if (left == 0) break;
    // The interval is as long as the wait, so the read ends only with the bytes that complete a
    // window or when the wait is over; no byte behind a reply is taken off the line.
    const std::uint32_t wait = slice(left);
    const std::size_t wanted = kFrameSize - scanner.waiting();
    if (!connection_.SetCommTimeouts(
            {.ReadIntervalTimeout = wait, .ReadTotalTimeoutConstant = wait})) {
      return Attempt::LinkLost;
    }
    std::array<std::uint8_t, kFrameSize> piece{};
    std::size_t count = 0;
    if (!connection_.ReadFile(std::span(piece).first(wanted), count)) return Attempt::LinkLost;
    if (result.received < kFrameSize) {
      const std::size_t kept = std::min(count, kFrameSize - result.received);
      std::copy_n(piece.begin(), kept,
                  result.frame.begin() + static_cast<std::ptrdiff_t>(result.received));
    }
    result.received += count;
    scanner.push(std::span(piece).first(count), written_at);
    if (count < wanted && wait == left) break;
  }
  return result.received == 0 ? Attempt::Missing : Attempt::Damaged;
}

}  // namespace kelvra::serial
