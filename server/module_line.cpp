#include "server/module_line.hpp"

#include <algorithm>

namespace kelvra::server {

namespace {

// A client decides whether its command may go again (a pulse may not), so the server sends each
// once. It owns the line between exchanges and drains only what is waiting: a quiet wait before
// every command would hold up every client by it.
constexpr serial::ExchangeSettings kServed{
    .timeout_ms = static_cast<int>(ModuleLine::kReplyTimeout.count()),
    .retries = 0,
    .quiet = std::chrono::milliseconds(0)};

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
  serial::Exchanger exchanger(*link_->connection(), kServed);
  const serial::ExchangeResult done = exchanger.exchange(command, false);
  result.unasked = done.drained;
  result.reply = done.frame;
  result.count = std::min(done.received, kFrameSize);
  switch (done.end) {
    case serial::ExchangeEnd::LinkLost:
      result.outcome = LineOutcome::Failed;
      result.error = done.error;
      break;
    case serial::ExchangeEnd::Reply:
      result.outcome = LineOutcome::Reply;
      result.count = kFrameSize;
      break;
    default:
      // A client sees a damaged reply as the module sent it.
      result.outcome = result.count == kFrameSize ? LineOutcome::Reply : LineOutcome::NoReply;
      break;
  }
  return result;
}

}  // namespace kelvra::server
