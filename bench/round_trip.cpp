/*
 * Times single request and reply exchanges over a serial connection and prints the figures as a
 * table, one row for each way. An exchange gives its time in milliseconds, or nothing when it
 * failed.
 */
#include "bench/round_trip.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/figures.hpp"

namespace kelvra::bench {

std::optional<double> exchange(serial::Connection& connection, const Frame& request) {
  constexpr auto kReplyLimit = std::chrono::seconds(1);
  std::size_t count = 0;
  const Clock::time_point start = Clock::now();
  if (!connection.WriteFile(request, count) || count != request.size()) return std::nullopt;
  Frame reply{};
  std::size_t got = 0;
  // A reply may come in pieces: after 5 of 14 bytes, the next read is offered the last 9. The
  // limit is checked only between reads, so a slow read can overrun it.
  while (got < reply.size() && Clock::now() - start < kReplyLimit) {
    if (!connection.ReadFile(std::span(reply).subspan(got), count)) return std::nullopt;
    got += count;
  }
  if (got < reply.size()) return std::nullopt;
  return milliseconds(Clock::now() - start);
}

void print_ways(const char* heading, std::span<const Way> ways) {
  std::printf("\n%s\n", heading);
  std::printf("%-22s %10s %10s %10s %6s\n", "way", "median ms", "p99 ms", "max ms", "lost");
  for (const Way& way : ways) {
    const Spread s = spread(way.took_ms);
    std::printf("%-22s %10.3f %10.3f %10.3f %6d\n", way.name, s.median, s.p99, s.max, way.lost);
  }
}

std::optional<int> exchanges_argument(int argc, char** argv, int block) {
  const int exchanges = argc > 1 ? std::atoi(argv[1]) : 1000;
  // atoi turns text that is no number into 0, which is refused here. With a block of 50, 1010
  // leaves 10 over and is refused too.
  if (exchanges <= 0 || exchanges % block != 0) {
    std::fprintf(stderr, "usage: %s [exchanges, a multiple of %d]\n", argv[0], block);
    return std::nullopt;
  }
  std::printf("Status request and reply, %d exchanges each way, in blocks of %d\n", exchanges,
              block);
  return exchanges;
}

}  // namespace kelvra::bench
