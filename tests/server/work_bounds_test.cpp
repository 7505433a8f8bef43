// The bounds on waiting work: the MQTT front end's backlog, and the turns the fronts take on the
// line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/command_backlog.hpp"
#include "server/turn_queue.hpp"

namespace kelvra::server {
namespace {

using namespace std::chrono_literals;
using Clock = CommandBacklog::Clock;

// What is left in the backlog, by topic, oldest first.
std::vector<std::string> topics_left(CommandBacklog& backlog, Clock::time_point now) {
  std::vector<std::string> topics;
  std::vector<CommandBacklog::Waiting> expired;
  while (const auto next = backlog.take(now, expired)) topics.push_back(next->topic);
  EXPECT_TRUE(expired.empty());
  return topics;
}

TEST(CommandBacklog, ANewerCommandReplacesTheWaitingOnesItCovers) {
  struct Case {
    const char* what;
    std::vector<std::pair<ModuleCommand, std::string>> pushed;
    std::vector<std::string> left;
  };
  const std::vector<Case> cases{
      {"the same output",
       {{SwitchOutput{9, true}, "9 on"}, {SwitchOutput{9, false}, "9 off"}},
       {"9 off"}},
      {"a pulse replaces a switch of its output",
       {{SwitchOutput{9, true}, "9 on"}, {PulseOutput{9, 20}, "9 pulse"}},
       {"9 pulse"}},
      {"other outputs stay, in order",
       {{SwitchOutput{1, true}, "1 on"},
        {SwitchOutput{2, true}, "2 on"},
        {SwitchOutput{1, false}, "1 off"}},
       {"2 on", "1 off"}},
      {"a pattern replaces everything before it",
       {{SwitchOutput{1, true}, "1 on"},
        {SwitchAll{true}, "all on"},
        {SetOutputs{PackedBits{1, 0, 0}}, "pattern"}},
       {"pattern"}},
      {"one output does not replace a pattern",
       {{SetOutputs{PackedBits{1, 0, 0}}, "pattern"}, {SwitchOutput{4, true}, "4 on"}},
       {"pattern", "4 on"}},
  };
  const auto now = Clock::now();
  for (const Case& c : cases) {
    CommandBacklog backlog;
    for (const auto& [command, topic] : c.pushed) backlog.push(command, topic, now);
    EXPECT_EQ(topics_left(backlog, now), c.left) << c.what;
  }

  // A flood on every output leaves one command an output and one for all of them.
  CommandBacklog flooded;
  flooded.push(SwitchAll{false}, "all off", now);
  for (int i = 0; i < 3000; ++i) {
    flooded.push(SwitchOutput{i % kPoints + 1, i % 2 == 0}, std::to_string(i), now);
  }
  EXPECT_EQ(flooded.size(), 21u);
}

TEST(CommandBacklog, ACommandOlderThanTheAgeLimitIsDropped) {
  const auto start = Clock::now();
  CommandBacklog backlog;
  backlog.push(SwitchOutput{1, true}, "old", start);
  backlog.push(SwitchOutput{2, true}, "just in time", start + 1s);
  backlog.push(SwitchOutput{3, true}, "young", start + 3s);
  std::vector<CommandBacklog::Waiting> expired;
  const auto next = backlog.take(start + 1s + CommandBacklog::kMostAge, expired);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->topic, "just in time");
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired.front().topic, "old");
  EXPECT_EQ(topics_left(backlog, start + 3s), std::vector<std::string>{"young"});
}

TEST(TurnQueue, EachWaitingFrontTakesItsTurn) {
  TurnQueue<std::string> queue;
  for (const char* flood : {"a1", "a2", "a3", "a4"}) queue.push(1, flood);
  queue.push(2, "b1");
  queue.push(0, "own1");
  queue.push(2, "b2");
  EXPECT_EQ(queue.pop(), "a1");
  queue.push(3, "c1");  // a front that comes later waits behind those waiting already
  EXPECT_EQ(queue.take_all(),
            (std::vector<std::string>{"b1", "own1", "a2", "c1", "b2", "a3", "a4"}));
  EXPECT_TRUE(queue.empty());

  queue.push(1, "a1");
  queue.push(2, "b1");
  queue.push(1, "a2");
  queue.erase(1);
  EXPECT_EQ(queue.take_all(), std::vector<std::string>{"b1"});
}

}  // namespace
}  // namespace kelvra::server
