/*
 * Checks how shape_reply turns a status frame into the bytes to send and how it damages them. A
 * reply has a first part, a gap and a second part, which is empty unless a split is asked for. The
 * reply's number decides the periodic damage and the generator passed in decides the random kind,
 * so a seed repeats a run.
 */
#include "sim/faults.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "protocol/status_frame.hpp"

namespace kelvra::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Frame status = Monta_Retorno({0x01, 0x02, 0x03}, {0x04, 0x05, 0x80});

// Decodes the first kFrameSize bytes and ignores what follows, so stray bytes do not fail a good
// frame. The size test must come first, because the copy would read past the end of a shorter
// reply.
bool passes_check(const Bytes& bytes) {
  if (bytes.size() < kFrameSize) return false;
  Frame frame;
  std::copy(bytes.begin(), bytes.begin() + kFrameSize, frame.begin());
  std::uint32_t crc = 0;
  return Decodifica_Retorno(frame, crc).has_value();
}

Bytes whole(const ShapedReply& reply) {
  Bytes all = reply.first;
  all.insert(all.end(), reply.second.begin(), reply.second.end());
  return all;
}

TEST(FaultsTest, WithoutFaultsTheReplyIsTheStatusFrameWhole) {
  std::mt19937 rng(1);
  const ShapedReply reply = shape_reply(status, 1, Faults{}, rng);
  EXPECT_EQ(reply.first, Bytes(status.begin(), status.end()));
  EXPECT_TRUE(reply.second.empty());
  EXPECT_FALSE(reply.damaged);
}

TEST(FaultsTest, DamagesTheCheckValueOfEveryNthReplyOnly) {
  std::mt19937 rng(1);
  const Faults faults{.crc_every = 3};
  // Of these seven replies, numbers 3 and 6 are damaged.
  for (int number = 1; number <= 7; ++number) {
    SCOPED_TRACE(number);
    const ShapedReply reply = shape_reply(status, number, faults, rng);
    const bool expected = number % 3 == 0;
    EXPECT_EQ(reply.damaged, expected);
    EXPECT_EQ(passes_check(reply.first), !expected);
    // The 13 bytes before the check value stay as they were, damaged or not.
    EXPECT_TRUE(std::equal(status.begin(), status.begin() + 13, reply.first.begin()));
  }
}

TEST(FaultsTest, DamagesWithTheGivenProbabilityRepeatablyForASeed) {
  const auto damaged_count = [](double probability, std::uint32_t seed, std::vector<bool>* which) {
    std::mt19937 rng(seed);
    const Faults faults{.crc_probability = probability};
    int count = 0;
    for (int number = 1; number <= 1000; ++number) {
      const bool damaged = shape_reply(status, number, faults, rng).damaged;
      count += damaged ? 1 : 0;
      if (which) which->push_back(damaged);
    }
    return count;
  };
  EXPECT_EQ(damaged_count(0.0, 1, nullptr), 0);
  EXPECT_EQ(damaged_count(1.0, 1, nullptr), 1000);
  const int quarter = damaged_count(0.25, 7, nullptr);
  // About 250 of 1000 are expected. The standard deviation is near 14, so the bounds lie some five
  // deviations away and do not hang on one library's random numbers.
  EXPECT_GT(quarter, 180);
  EXPECT_LT(quarter, 320);

  std::vector<bool> first, again, other;
  damaged_count(0.5, 42, &first);
  damaged_count(0.5, 42, &again);
  damaged_count(0.5, 43, &other);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, other);
}

TEST(FaultsTest, SplitsTheReplyWithAGapAndPutsStrayBytesAtTheEnd) {
  std::mt19937 rng(1);
  ShapedReply reply = shape_reply(status, 1, Faults{.split_at = 5, .split_gap = Millis{7}}, rng);
  EXPECT_EQ(reply.first.size(), 5u);
  EXPECT_EQ(reply.second.size(), 9u);
  EXPECT_EQ(reply.gap, Millis{7});
  EXPECT_EQ(whole(reply), Bytes(status.begin(), status.end()));

  reply = shape_reply(status, 1, Faults{.stray = 3}, rng);
  // Without a split the stray bytes join the first part: 14 + 3 = 17.
  EXPECT_EQ(reply.first.size(), 17u);
  EXPECT_TRUE(passes_check(reply.first));

  reply = shape_reply(status, 1, Faults{.split_at = 13, .stray = 2}, rng);
  EXPECT_EQ(reply.first.size(), 13u);
  // The cut after byte 13 leaves one byte of the frame, and the two stray bytes follow it.
  EXPECT_EQ(reply.second.size(), 3u);
  EXPECT_TRUE(passes_check(whole(reply)));
}

}  // namespace
}  // namespace kelvra::sim
