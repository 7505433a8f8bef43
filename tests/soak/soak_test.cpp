#include "tests/soak/soak.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>

#include "tests/soak/reply_stream.hpp"
#include "tests/soak/sim_log.hpp"

namespace kelvra::soak {
namespace {

// The soak is only as good as its reading of the module's log: a line it misread would make it
// hold the panel against bytes that never went out.
TEST(SimLog, EachLineTellsWhatWentOverTheLine) {
  const Bytes status{1, 0, 0, 0, 0, 128, 0, 0, 0, 0, 0, 0, 72, 125};
  struct Row {
    const char* name;
    std::string line;
    LogLine expected;
  };
  const Row rows[] = {
      {"command", "rx 10 0 0 0 0 10 0 0 0 0 0 0 9 163",
       Received{{10, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 9, 163}, false}},
      {"ignored command", "rx 99 0 0 0 0 0 0 0 0 0 0 0 1 2  (unknown code, ignored)",
       Received{{99, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}, true}},
      {"whole reply", "tx 1 0 0 0 0 128 0 0 0 0 0 0 72 125", Sent{status, 0, {}, false}},
      {"damaged reply", "tx 1 0 0 0 0 128 0 0 0 0 0 0 72 130  (check value damaged)",
       Sent{{1, 0, 0, 0, 0, 128, 0, 0, 0, 0, 0, 0, 72, 130}, 0, {}, true}},
      {"split reply with stray bytes", "tx 1 0 0 0 0 | 30 ms | 128 0 0 0 0 0 0 72 125 7 255",
       Sent{{1, 0, 0, 0, 0}, 30, {128, 0, 0, 0, 0, 0, 0, 72, 125, 7, 255}, false}},
      {"withheld", "   reply withheld", Withheld{}},
      {"hang-up", "kelvra-module-sim: hung up /dev/pts/7", HungUp{"/dev/pts/7"}},
      {"dropped", "dropped 3 bytes", Dropped{3}},
      {"byte out of range", "tx 1 256", Other{"tx 1 256"}},
      {"split without a second part", "tx 1 2 | 3 ms | ", Other{"tx 1 2 | 3 ms | "}},
      {"console complaint", "kelvra-module-sim: input line 2: 'in' takes",
       Other{"kelvra-module-sim: input line 2: 'in' takes"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const LogLine parsed = parse_log_line(row.line);
    ASSERT_EQ(parsed.index(), row.expected.index());
    if (const auto* received = std::get_if<Received>(&parsed)) {
      EXPECT_EQ(received->command, std::get<Received>(row.expected).command);
      EXPECT_EQ(received->ignored, std::get<Received>(row.expected).ignored);
    } else if (const auto* sent = std::get_if<Sent>(&parsed)) {
      const Sent& want = std::get<Sent>(row.expected);
      EXPECT_EQ(sent->first, want.first);
      EXPECT_EQ(sent->gap_ms, want.gap_ms);
      EXPECT_EQ(sent->second, want.second);
      EXPECT_EQ(sent->damaged, want.damaged);
    } else if (const auto* hung_up = std::get_if<HungUp>(&parsed)) {
      EXPECT_EQ(hung_up->port, std::get<HungUp>(row.expected).port);
    } else if (const auto* dropped = std::get_if<Dropped>(&parsed)) {
      EXPECT_EQ(dropped->count, std::get<Dropped>(row.expected).count);
    } else if (const auto* other = std::get_if<Other>(&parsed)) {
      EXPECT_EQ(other->text, std::get<Other>(row.expected).text);
    }
  }
}

TEST(ReplyStream, KnowsWhereEachReplyStartsAndWhichWereDamaged) {
  ReplyStream stream;
  stream.add(Sent{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9}, 0, {}, false});
  stream.add(Sent{{1, 0, 0}, 30, {0, 0, 128, 0, 0, 0, 0, 0, 0, 72, 130}, true});

  EXPECT_EQ(stream.bytes().size(), 30u);
  ASSERT_NE(stream.reply_at(16), nullptr);
  EXPECT_TRUE(stream.reply_at(16)->damaged);
  EXPECT_EQ(stream.reply_at(16)->first_part, 3u);
  EXPECT_EQ(stream.reply_at(16)->length, 14u);
  EXPECT_EQ(stream.reply_at(16)->frame, (Frame{1, 0, 0, 0, 0, 128, 0, 0, 0, 0, 0, 0, 72, 130}));
  EXPECT_EQ(stream.reply_at(14), nullptr) << "stray bytes start no reply";
  EXPECT_TRUE(check_holds(stream.reply_at(0)->frame));
  EXPECT_FALSE(check_holds(stream.reply_at(16)->frame));
  EXPECT_TRUE(check_holds(Frame{15, 255, 255, 15, 255, 255, 0, 0, 0, 0, 0, 0, 128, 87}));
}

// The panel and the window's handlers against the simulated module over a pseudo-terminal, with
// damaged, split and stray replies, silences, and hang-ups followed by a replug. The length of the
// run and its seed come from KELVRA_SOAK_EXCHANGES and KELVRA_SOAK_SEED.
TEST(Soak, ThePanelShowsOnlyWhatTheModuleReportedAndSurvivesEveryFault) {
  const SoakSettings settings = SoakSettings::from_environment();
  const std::map<int, std::string> descriptors = open_descriptors();
  SoakFigures figures;
  try {
    figures = run_soak(settings);
  } catch (const SoakFailure& failure) {
    FAIL() << "seed " << settings.seed << ": " << failure.what();
  }
  std::cout << "seed " << settings.seed << ": " << figures;

  EXPECT_EQ(open_descriptors(), descriptors) << "no file descriptor outlives the soak";
  EXPECT_LT(figures.longest_handler, std::chrono::seconds(2)) << "no handler holds the window up";
  // With a seed the stray bytes are the same at every run, and so are the frames that misaligned
  // reads make of them; with this one none passes the check.
  EXPECT_EQ(figures.chance_passes, 0) << "a misaligned frame passed its check with this seed";
  // Every kind of fault came up, or the run proved less than it says.
  EXPECT_GT(figures.damaged, 0);
  EXPECT_GT(figures.split, 0);
  EXPECT_GT(figures.stray, 0);
  EXPECT_GT(figures.withheld, 0);
  EXPECT_GT(figures.hangups, 0);
  EXPECT_GT(figures.short_reads, 0);
}

}  // namespace
}  // namespace kelvra::soak
