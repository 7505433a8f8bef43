#include "sim/console.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvra::sim::console {
namespace {

using namespace std::chrono_literals;

TEST(ConsoleTest, ParsesEveryCommand) {
  const std::vector<std::pair<std::string, Line>> cases = {
      {"", Nothing{}},
      {"   \t", Nothing{}},
      {"# a comment", Nothing{}},
      {"in 3 1", SetInput{3, true}},
      {"  in 20 0  ", SetInput{20, false}},
      {"in 1 on", SetInput{1, true}},
      {"in all 1", SetInput{0, true}},
      {"in all off", SetInput{0, false}},
      {"out 7 1", SetOutput{7, true}},
      {"out all 0", SetOutput{0, false}},
      {"in?", ShowInputs{}},
      {"out?", ShowOutputs{}},
      {"help", ShowHelp{}},
      {"demo on", SetDemo{true}},
      {"demo off", SetDemo{false}},
      {"crc every 3", SetCrc{3, {}}},
      {"crc prob 0.25", SetCrc{{}, 0.25}},
      {"crc prob 1", SetCrc{{}, 1.0}},
      {"crc off", SetCrc{0, 0.0}},
      {"split 5 20", SetSplit{5, 20ms}},
      {"split off", SetSplit{0, 0ms}},
      {"stray 4", SetStray{4}},
      {"stray off", SetStray{0}},
      {"silence on", SetSilence{true, 0ms}},
      {"silence off", SetSilence{false, 0ms}},
      {"silence 1500", SetSilence{true, 1500ms}},
      {"hangup", HangUp{}},
      {"hangup 2", HangUp{2}},
      {"replug", Replug{}},
      {"power-cycle", PowerCycle{2000ms}},
      {"power-cycle 300", PowerCycle{300ms}},
      {"pacing off", SetPacing{false}},
      {"pacing on\r", SetPacing{true}},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse(text), expected);
  }
}

TEST(ConsoleTest, RejectsBadLinesWithAMessageNamingTheCommand) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"bogus", "unknown command 'bogus'"},
      {"IN 3 1", "unknown command 'IN'"},
      {"in 0 1", "'in' takes"},
      {"in 21 1", "'in' takes"},
      {"in 3", "'in' takes"},
      {"in 3 2", "'in' takes"},
      {"in 3 1 1", "'in' takes"},
      {"in x 1", "'in' takes"},
      {"in? 3", "'in?' takes no argument"},
      {"out 21 1", "'out' takes"},
      {"out 3", "'out' takes"},
      {"demo", "'demo' takes"},
      {"demo maybe", "'demo' takes"},
      {"demo 1", "'demo' takes"},
      {"crc every 0", "'crc' takes"},
      {"crc prob 1.5", "'crc' takes"},
      {"crc prob -0.1", "'crc' takes"},
      {"crc sometimes", "'crc' takes"},
      {"split 0 5", "'split' takes"},
      {"split 14 5", "'split' takes"},
      {"split 5", "'split' takes"},
      {"stray -1", "'stray' takes"},
      {"silence 0", "'silence' takes"},
      {"silence", "'silence' takes"},
      {"hangup 0", "'hangup' takes"},
      {"hangup now", "'hangup' takes"},
      {"replug 5", "'replug' takes no argument"},
      {"power-cycle 0", "'power-cycle' takes"},
      {"power-cycle 1 2", "'power-cycle' takes"},
      {"pacing 9600", "'pacing' takes"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    const Line line = parse(text);
    ASSERT_TRUE(std::holds_alternative<Error>(line));
    EXPECT_NE(std::get<Error>(line).message.find(message), std::string::npos)
        << std::get<Error>(line).message;
  }
}

// The lowest bit of a byte is printed first, so 0x80 gives 00000001. The first byte shows four
// points: 0xF8 gives 0001 from bit 3, and its upper four bits do not appear.
TEST(ConsoleTest, FormatsPointsOneToTwentyFromTheLeftByFrameByte) {
  EXPECT_EQ(format_points({}), "0000 00000000 00000000");
  EXPECT_EQ(format_points({0x01, 0x01, 0x80}), "1000 10000000 00000001");
  EXPECT_EQ(format_points({0xF8, 0xFF, 0x01}), "0001 11111111 10000000");
}

TEST(ConsoleTest, LineBufferCutsLinesAcrossReadsAndCapsTheirLength) {
  LineBuffer buffer;
  const std::string head = "in 3";
  buffer.push(head);
  // Without a line end there is no line yet, but the text is kept and joined to the next push.
  EXPECT_FALSE(buffer.next());
  const std::string tail = " 1\nout?\nin";
  buffer.push(tail);
  EXPECT_EQ(buffer.next(), "in 3 1");
  EXPECT_EQ(buffer.next(), "out?");
  EXPECT_FALSE(buffer.next());
  EXPECT_EQ(buffer.rest(), "in");
  // rest hands over the unfinished text once and leaves the buffer empty, so the flood below
  // starts from nothing.
  EXPECT_FALSE(buffer.rest());

  // Text without a line end is cut once it reaches kMaxLine. The ten characters beyond it stay
  // behind as the start of the next line.
  const std::string flood(LineBuffer::kMaxLine + 10, 'x');
  buffer.push(flood);
  EXPECT_EQ(buffer.next(), std::string(LineBuffer::kMaxLine, 'x'));
  EXPECT_FALSE(buffer.next());
  EXPECT_EQ(buffer.rest(), std::string(10, 'x'));
}

}  // namespace
}  // namespace kelvra::sim::console
