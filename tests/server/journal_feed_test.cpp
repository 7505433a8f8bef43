// The journal's entries of the history: their fields, and the pace that keeps a chattering input
// from flooding the journal.
#include "server/history/journal_feed.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace kelvra::server {
namespace {

using namespace std::chrono_literals;
using Clock = JournalLimit::Clock;

std::vector<JournalFeed::Entry> entries;

JournalFeed feed() {
  entries.clear();
  return JournalFeed("COM6", [](const JournalFeed::Entry& entry) { entries.push_back(entry); });
}

bool has(const JournalFeed::Entry& entry, const std::string& field) {
  return std::ranges::find(entry, field) != entry.end();
}

TEST(JournalFeed, EachEntryHasTheFieldsToFilterBy) {
  JournalFeed journal = feed();
  const Clock::time_point now = Clock::now();
  journal.record({1, "in3", 0, 1, "module", std::nullopt}, now);
  journal.record({2, "out5", 1, 0, "client", 4711}, now);
  journal.record({3, "link", std::nullopt, 0, "module", std::nullopt}, now);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0][0], "MESSAGE=COM6: in3 on (module)");
  for (const char* field : {"PRIORITY=6", "KELVRA_MODULE=COM6", "KELVRA_POINT=in3",
                            "KELVRA_VALUE=1", "KELVRA_OLD_VALUE=0", "KELVRA_SOURCE=module"}) {
    EXPECT_TRUE(has(entries[0], field)) << field;
  }
  EXPECT_EQ(entries[1][0], "MESSAGE=COM6: out5 off (client (pid 4711))");
  EXPECT_TRUE(has(entries[1], "KELVRA_SOURCE=client"));
  EXPECT_TRUE(has(entries[1], "KELVRA_PID=4711"));
  EXPECT_EQ(entries[2][0], "MESSAGE=COM6: the link is down");
  EXPECT_FALSE(std::ranges::any_of(entries[2], [](const std::string& field) {
    return field.starts_with("KELVRA_OLD_VALUE=") || field.starts_with("KELVRA_PID=");
  })) << "no field for what is not known";
}

TEST(JournalFeed, AChatteringPointIsHeldBackAndItsNextEntrySaysHowMuch) {
  JournalFeed journal = feed();
  const Clock::time_point start = Clock::now();
  // in1 changes every 10 ms for 25 s; in2 once a second.
  for (int ms = 0; ms < 25'000; ms += 10) {
    journal.record({ms, "in1", 0, 1, "module", std::nullopt},
                   start + std::chrono::milliseconds(ms));
    if (ms % 1000 == 0) {
      journal.record({ms, "in2", 0, 1, "module", std::nullopt},
                     start + std::chrono::milliseconds(ms));
    }
  }
  const auto of_point = [](const std::string& point) {
    std::vector<JournalFeed::Entry> found;
    for (const auto& entry : entries) {
      if (has(entry, "KELVRA_POINT=" + point)) found.push_back(entry);
    }
    return found;
  };
  const auto in1 = of_point("in1");
  // Three windows of 10 s began (at 0, 10 and 20 s), each with its share.
  EXPECT_EQ(in1.size(), 3u * JournalLimit::kPerPoint);
  // The first entry of the second window tells what the first held back: 1000 changes in 10 s,
  // of which the first kPerPoint went.
  const auto& second_window = in1[JournalLimit::kPerPoint];
  EXPECT_TRUE(
      has(second_window, "KELVRA_NOT_LOGGED=" + std::to_string(1000 - JournalLimit::kPerPoint)))
      << second_window[0];
  EXPECT_NE(second_window[0].find("990 earlier change(s) of in1 not logged"), std::string::npos)
      << second_window[0];
  EXPECT_EQ(of_point("in2").size(), 25u) << "a quiet point loses nothing beside a chattering one";
}

TEST(JournalFeed, ManyChatteringPointsTogetherAreHeldToTheOverallPace) {
  JournalFeed journal = feed();
  const Clock::time_point start = Clock::now();
  for (int round = 0; round < 100; ++round) {
    for (int n = 1; n <= 20; ++n) {
      for (const char* kind : {"in", "out"}) {
        journal.record({round, kind + std::to_string(n), 0, 1, "module", std::nullopt},
                       start + std::chrono::milliseconds(round));
      }
    }
  }
  EXPECT_EQ(entries.size(), static_cast<std::size_t>(JournalLimit::kOverall));
}

}  // namespace
}  // namespace kelvra::server
