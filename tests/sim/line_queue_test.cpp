/*
 * Checks when bytes on the simulated line fall due, with time points handed in so that no test has
 * to wait. push schedules a reply, due lists what should have gone out by a given time without
 * removing it, and pop drops bytes from the front.
 */
#include "sim/line_queue.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kelvra::sim {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

const TimePoint t0 = TimePoint{} + 1h;

TEST(LineQueueTest, PacesBytesOneByteTimeApart) {
  EXPECT_EQ(kByteTime9600, 1041us);
  LineQueue line(kByteTime9600);
  const Bytes reply{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  line.push(reply, t0);
  EXPECT_EQ(line.due(t0 - 1us), Bytes{});
  // The first byte is due at the start itself and byte n at n - 1 byte times later, so the 14th
  // comes at 13. The line stays busy until 14, when that byte has ended.
  EXPECT_EQ(line.due(t0), Bytes{1});
  EXPECT_EQ(line.due(t0 + 2 * kByteTime9600), (Bytes{1, 2, 3}));
  EXPECT_EQ(line.due(t0 + 13 * kByteTime9600), reply);
  EXPECT_EQ(line.free_at(), t0 + 14 * kByteTime9600);

  line.pop(3);
  // Popping does not move the remaining bytes: the fourth is still due at 3 byte times.
  EXPECT_EQ(line.next_due(), t0 + 3 * kByteTime9600);
  EXPECT_EQ(line.due(t0 + 4 * kByteTime9600), (Bytes{4, 5}));
}

TEST(LineQueueTest, AReplyWaitsForTheOneBeforeItAndForItsOwnStart) {
  LineQueue line(1ms);
  line.push(Bytes{1, 2, 3}, t0);
  line.push(Bytes{4}, t0);  // the line is busy until t0 + 3 ms
  line.push(Bytes{5}, t0 + 10ms);
  EXPECT_EQ(line.due(t0 + 2ms), (Bytes{1, 2, 3}));
  // Byte 4 was pushed for t0 but starts at 3 ms, once three bytes of 1 ms have passed.
  EXPECT_EQ(line.due(t0 + 3ms), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(line.due(t0 + 9ms), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(line.due(t0 + 10ms), (Bytes{1, 2, 3, 4, 5}));
}

TEST(LineQueueTest, WithoutPacingAReplyIsDueWhole) {
  LineQueue line(Duration::zero());
  line.push(Bytes{1, 2, 3}, t0);
  EXPECT_EQ(line.due(t0), (Bytes{1, 2, 3}));
  line.pop(3);
  EXPECT_TRUE(line.empty());
  EXPECT_FALSE(line.next_due());
}

TEST(LineQueueTest, ClearingForgetsTheBusyLine) {
  LineQueue line(1ms);
  line.push(Bytes(100), t0);
  line.clear();
  EXPECT_TRUE(line.empty());
  // The 100 bytes would have kept the line busy until t0 + 100 ms. Had clear kept that time, this
  // byte would be due then and not at its own start.
  line.push(Bytes{7}, t0 + 1ms);
  EXPECT_EQ(line.next_due(), t0 + 1ms);
}

}  // namespace
}  // namespace kelvra::sim
