/*
 * Feeds FrameScanner a byte stream in pieces and checks which whole frames come out. push() takes
 * bytes with their arrival time, next() hands out one frame or nothing, and dropped() and
 * waiting() account for the remaining bytes. Times are made up and passed in, so a silence is
 * tested without sleeping.
 */
#include "protocol/frame_scanner.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "protocol/command_frame.hpp"
#include "tests/support/frame_bytes.hpp"

namespace kelvra {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::bytes_of;
using testing::join;
using TimePoint = FrameScanner::TimePoint;
constexpr std::chrono::milliseconds kStaleAfter{100};

Frame command(Comando code, int n) {
  std::uint32_t crc = 0;
  return Monta_Comando(code, n, {}, 10, crc);
}

std::vector<Frame> drain(FrameScanner& scanner) {
  std::vector<Frame> frames;
  while (const auto frame = scanner.next()) frames.push_back(*frame);
  return frames;
}

const TimePoint t0 = TimePoint{} + 1h;
const Frame on3 = command(Cmd_Liga, 3);
const Frame all_off = command(Cmd_Desliga_Todos, 0);

TEST(FrameScannerTest, FindsFramesWhateverComesBeforeOrBetweenThem) {
  Frame damaged = on3;
  // Only a check byte changes, so nothing but the check value gives the damage away; all 14 bytes
  // are then dropped.
  damaged[12] ^= 0x40;
  struct Case {
    const char* name;
    Bytes stream;
    std::vector<Frame> frames;
    std::size_t dropped;
  };
  const std::vector<Case> cases = {
      {"one frame", bytes_of(on3), {on3}, 0},
      {"two frames in one go", join({bytes_of(on3), bytes_of(all_off)}), {on3, all_off}, 0},
      {"garbage first", join({{1, 2, 3}, bytes_of(on3)}), {on3}, 3},
      {"garbage between", join({bytes_of(on3), {0xFF}, bytes_of(all_off)}), {on3, all_off}, 1},
      {"a damaged frame first", join({bytes_of(damaged), bytes_of(all_off)}), {all_off}, 14},
      {"a frame cut short first",
       join({Bytes(on3.begin(), on3.begin() + 9), bytes_of(all_off)}),
       {all_off},
       9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameScanner scanner{kStaleAfter};
    scanner.push(c.stream, t0);
    EXPECT_EQ(drain(scanner), c.frames);
    EXPECT_EQ(scanner.dropped(), c.dropped);
    EXPECT_EQ(scanner.waiting(), 0u);
  }
}

TEST(FrameScannerTest, JoinsAFrameThatComesInPiecesWithinTheSilenceLimit) {
  FrameScanner scanner{kStaleAfter};
  scanner.push(std::span(on3).first(5), t0);
  EXPECT_FALSE(scanner.next());
  scanner.push(std::span(on3).subspan(5, 8), t0 + 60ms);
  EXPECT_FALSE(scanner.next());
  // The silence counts from the previous push, not from the first piece: this byte comes 160 ms
  // after the start but exactly 100 ms after the last bytes, which is still in time.
  scanner.push(std::span(on3).last(1), t0 + 60ms + kStaleAfter);
  EXPECT_EQ(scanner.next(), on3);
}

TEST(FrameScannerTest, DropsBytesLeftWaitingThroughASilence) {
  FrameScanner scanner{kStaleAfter};
  scanner.push(std::span(on3).first(5), t0);
  EXPECT_FALSE(scanner.next());
  // The rest of that frame, late: it must not be joined to its stale head.
  scanner.push(std::span(on3).last(9), t0 + kStaleAfter + 1ms);
  EXPECT_FALSE(scanner.next());
  // The stale head of 5 is gone; the 9 late bytes are too few for a frame and wait, until the push
  // at 1 s brings the count to 5 + 9 = 14.
  EXPECT_EQ(scanner.dropped(), 5u);

  scanner.push(all_off, t0 + 1s);
  EXPECT_EQ(drain(scanner), std::vector<Frame>{all_off});
  EXPECT_EQ(scanner.dropped(), 14u);
}

TEST(FrameScannerTest, KeepsNoMoreThanAFrameShortOfGarbage) {
  FrameScanner scanner{kStaleAfter};
  Bytes garbage(1000);
  for (std::size_t i = 0; i < garbage.size(); ++i)
    garbage[i] = static_cast<std::uint8_t>(i * 7 + 1);
  scanner.push(garbage, t0);
  EXPECT_FALSE(scanner.next());
  // Any of the last 13 bytes could start a frame whose end is still to come; the 987 before them
  // cannot.
  EXPECT_EQ(scanner.waiting(), kFrameSize - 1);
  scanner.push(on3, t0);
  EXPECT_EQ(scanner.next(), on3);
}

}  // namespace
}  // namespace kelvra
