#include "server/module_line.hpp"

#include <array>
#include <cstdint>

namespace kelvra::server {

namespace {

// The panel's write bound: 300 ms a byte, then 1 ms.
constexpr std::uint32_t kWritePerByteMs = 300;
constexpr std::uint32_t kWriteConstantMs = 1;

// A module chattering without end is not waited out: what is left after this many bytes stays,
// and the reply's own check tells the client what it got.
constexpr std::size_t kLongestDrain = 64 * 1024;

}  // namespace

serial::OpenResult ModuleLine::open(const std::string& name) {
  link_.reset();
  link_.emplace(ports_);
  serial::OpenResult result = link_->Abre_Porta(name);
  if (!result) link_.reset();
  return result;
}

LineResult ModuleLine::exchange(const Frame& command) {
  LineResult result;
  if (!link_) {
    result.error = std::make_error_code(std::errc::bad_file_descriptor);
    return result;
  }
  serial::Connection& line = *link_->connection();
  const auto failed = [&] {
    result.outcome = LineOutcome::Failed;
    result.error = line.last_error();
    return result;
  };

  // All time-outs 0: a read takes only what is already waiting.
  if (!line.SetCommTimeouts({})) return failed();
  std::array<std::uint8_t, 256> scrap{};
  while (result.unasked < kLongestDrain) {
    std::size_t count = 0;
    if (!line.ReadFile(scrap, count)) return failed();
    if (count == 0) break;
    result.unasked += count;
  }

  const auto wait = static_cast<std::uint32_t>(kReplyTimeout.count());
  // The interval is as long as the whole wait, so the read ends only with 14 bytes or the time-out.
  const serial::CommTimeouts timeouts{.ReadIntervalTimeout = wait,
                                      .ReadTotalTimeoutMultiplier = 0,
                                      .ReadTotalTimeoutConstant = wait,
                                      .WriteTotalTimeoutMultiplier = kWritePerByteMs,
                                      .WriteTotalTimeoutConstant = kWriteConstantMs};
  if (!line.SetCommTimeouts(timeouts)) return failed();
  std::size_t written = 0;
  if (!line.WriteFile(command, written)) return failed();
  if (!line.ReadFile(result.reply, result.count)) return failed();
  result.outcome = result.count == kFrameSize ? LineOutcome::Reply : LineOutcome::NoReply;
  return result;
}

}  // namespace kelvra::server
