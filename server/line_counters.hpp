#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace kelvra::server {

// What the server's line has done since kelvrad started, for its metrics.
struct LineCounters {
  // The upper bounds of the reply time's buckets, in seconds; a reply slower than the last falls
  // in the count alone.
  static constexpr std::array<double, 8> kReplyBuckets{0.005, 0.01, 0.02, 0.03,
                                                       0.05,  0.1,  0.2,  0.5};

  std::uint64_t exchanges = 0;     // commands written to the module
  std::uint64_t failed = 0;        // of them, those that got no good reply
  std::uint64_t link_changes = 0;  // the link came up or went down
  // Replies by time from the command's write to the reply's end: the count in each bucket (not
  // cumulative), their number and their sum in seconds.
  std::array<std::uint64_t, kReplyBuckets.size()> reply_buckets{};
  std::uint64_t replies = 0;
  double reply_seconds = 0;
  // Commands a front end dropped because its backlog was full or they waited too long, by front.
  std::map<std::string, std::uint64_t> dropped;

  void count_reply(std::chrono::steady_clock::duration took);
};

}  // namespace kelvra::server
