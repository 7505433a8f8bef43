#include "server/line_counters.hpp"

#include <algorithm>

namespace kelvra::server {

void LineCounters::count_reply(std::chrono::steady_clock::duration took) {
  const double seconds = std::chrono::duration<double>(took).count();
  ++replies;
  reply_seconds += seconds;
  const auto bucket = std::lower_bound(kReplyBuckets.begin(), kReplyBuckets.end(), seconds);
  if (bucket != kReplyBuckets.end()) ++reply_buckets[bucket - kReplyBuckets.begin()];
}

}  // namespace kelvra::server
