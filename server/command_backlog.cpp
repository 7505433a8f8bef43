#include "server/command_backlog.hpp"

#include <algorithm>
#include <cstdint>

namespace kelvra::server {

namespace {

constexpr std::uint32_t kEveryOutput = (1u << kPoints) - 1;

// Bit n-1 for each output n that the command sets; none for a status request.
std::uint32_t outputs_set(const ModuleCommand& command) {
  if (const auto* one = std::get_if<SwitchOutput>(&command)) return 1u << (one->output - 1);
  if (const auto* pulse = std::get_if<PulseOutput>(&command)) return 1u << (pulse->output - 1);
  if (std::holds_alternative<StatusRequest>(command)) return 0;
  return kEveryOutput;
}

}  // namespace

void CommandBacklog::push(const ModuleCommand& command, std::string topic, Clock::time_point now) {
  const std::uint32_t mine = outputs_set(command);
  if (mine != 0) {
    std::erase_if(waiting_, [mine](const Waiting& older) {
      const std::uint32_t theirs = outputs_set(older.command);
      return theirs != 0 && (theirs & ~mine) == 0;
    });
  }
  waiting_.push_back({command, std::move(topic), now});
}

std::optional<CommandBacklog::Waiting> CommandBacklog::take(Clock::time_point now,
                                                            std::vector<Waiting>& expired) {
  while (!waiting_.empty()) {
    Waiting next = std::move(waiting_.front());
    waiting_.pop_front();
    if (now - next.since <= kMostAge) return next;
    expired.push_back(std::move(next));
  }
  return std::nullopt;
}

}  // namespace kelvra::server
