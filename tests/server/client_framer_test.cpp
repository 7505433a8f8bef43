/*
 * Tests how ClientFramer cuts a client's byte stream into checked frames. push takes bytes with a
 * time stamp and returns the frames they complete, which count as waiting until done is called; a
 * ninth waiting frame raises over_limit. Times are passed in by hand, so the silence rule is
 * tested without sleeping.
 */
#include "server/client_framer.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "protocol/command_frame.hpp"
#include "tests/support/frame_bytes.hpp"

namespace kelvra::server {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::bytes_of;
using testing::join;
using TimePoint = FrameScanner::TimePoint;

const TimePoint t0 = TimePoint{} + 1h;

Frame on(int n) {
  std::uint32_t crc = 0;
  return Monta_Comando(Cmd_Liga, n, {}, 10, crc);
}

Bytes frames(int count) {
  Bytes all;
  for (int n = 1; n <= count; ++n) all = join({all, bytes_of(on(n))});
  return all;
}

TEST(ClientFramerTest, TakesOnlyFramesWhoseCheckHoldsAndCountsThemUpToTheLimit) {
  const Frame on3 = on(3);
  Frame damaged = on3;
  // Flips one bit in the last of the 14 bytes, so the length stays right and only the check fails.
  damaged[13] ^= 1;
  struct Case {
    const char* name;
    Bytes stream;
    std::size_t frames;
    bool over_limit;
  };
  const std::vector<Case> cases = {
      {"garbage only", Bytes(100, 0xA5), 0, false},
      {"a damaged frame", bytes_of(damaged), 0, false},
      {"half a frame", Bytes(on3.begin(), on3.begin() + 7), 0, false},
      {"garbage around a frame", join({{1, 2, 3}, bytes_of(on3), {9}}), 1, false},
      {"eight frames in one go", frames(8), 8, false},
      {"nine frames in one go", frames(9), 9, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientFramer framer;
    const ClientFramer::Taken taken = framer.push(c.stream, t0);
    EXPECT_EQ(taken.frames.size(), c.frames);
    for (const Frame& frame : taken.frames) EXPECT_TRUE(check_holds(frame));
    EXPECT_EQ(taken.over_limit, c.over_limit);
    EXPECT_EQ(framer.waiting_frames(), c.frames);
    // Less than one frame may stay buffered: of 100 garbage bytes at most 13 remain.
    EXPECT_LT(framer.waiting_bytes(), kFrameSize);
  }
}

TEST(ClientFramerTest, AnsweredFramesMakeRoomForMore) {
  ClientFramer framer;
  EXPECT_FALSE(framer.push(frames(8), t0).over_limit);
  // One call frees one place: 8 waiting become 7, the next frame makes 8 again, and the one after
  // is the ninth.
  framer.done();
  EXPECT_FALSE(framer.push(bytes_of(on(9)), t0).over_limit);
  EXPECT_TRUE(framer.push(bytes_of(on(10)), t0).over_limit);
}

TEST(ClientFramerTest, DropsTheHeadOfAFrameWhoseRestComesAfterASecondOfSilence) {
  const Frame frame = on(5);
  ClientFramer framer;
  EXPECT_TRUE(framer.push(std::span(frame).first(6), t0).frames.empty());
  EXPECT_TRUE(
      framer.push(std::span(frame).last(8), t0 + ClientFramer::kStaleAfter + 1ms).frames.empty());
  // Only the 6 stale bytes go; the 8 later ones could still begin a new frame.
  EXPECT_EQ(framer.dropped_bytes(), 6u);

  // A silence of exactly kStaleAfter still joins the two parts; the head expires only beyond it.
  ClientFramer patient;
  patient.push(std::span(frame).first(6), t0);
  EXPECT_EQ(patient.push(std::span(frame).last(8), t0 + ClientFramer::kStaleAfter).frames,
            std::vector<Frame>{frame});
}

}  // namespace
}  // namespace kelvra::server
