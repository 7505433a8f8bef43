#include "bench/round_trip.hpp"

#include <chrono>
#include <span>

#include "bench/figures.hpp"

namespace kelvra::bench {

std::optional<double> exchange(serial::Connection& connection, const Frame& request) {
  constexpr auto kReplyLimit = std::chrono::seconds(1);
  std::size_t count = 0;
  const Clock::time_point start = Clock::now();
  if (!connection.WriteFile(request, count) || count != request.size()) return std::nullopt;
  Frame reply{};
  std::size_t got = 0;
  while (got < reply.size() && Clock::now() - start < kReplyLimit) {
    if (!connection.ReadFile(std::span(reply).subspan(got), count)) return std::nullopt;
    got += count;
  }
  if (got < reply.size()) return std::nullopt;
  return milliseconds(Clock::now() - start);
}

}  // namespace kelvra::bench
