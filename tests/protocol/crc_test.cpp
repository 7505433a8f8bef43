/*
 * Tests the 16-bit check value that closes a frame: polynomial 0x8005, start value 0, highest bit
 * first, no final inversion. Known values and a bit-by-bit reference cover Calcula_CRC and
 * crc16_umts, which must agree. The frame cases go through close_frame, which writes the value
 * into bytes 12 and 13, and check_holds, which tests it there.
 */
#include "protocol/crc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

#include "protocol/command_frame.hpp"
#include "protocol/frame.hpp"

namespace kelvra {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// A straightforward reference with a 16-bit accumulator, to catch a fault in the 32-bit one.
std::uint16_t reference_crc(const std::vector<std::uint8_t>& data) {
  std::uint16_t crc = 0;
  for (std::uint8_t b : data) {
    for (int bit = 7; bit >= 0; --bit) {
      // The incoming bit is compared with the bit about to be shifted out. For the single byte
      // 0x01, seven zero bits leave crc at 0 and the last bit brings in 0x8005.
      const bool feedback = ((crc >> 15) & 1) != (((b >> bit) & 1) != 0);
      crc = static_cast<std::uint16_t>(crc << 1);
      if (feedback) crc ^= 0x8005;
    }
  }
  return crc;
}

struct CrcCase {
  const char* name;
  std::vector<std::uint8_t> data;
  std::uint16_t expected;
};

TEST(CalculaCrc, KnownValues) {
  const std::vector<CrcCase> cases = {
      {"empty", {}, 0x0000},
      {"twelve zeros", std::vector<std::uint8_t>(12, 0), 0x0000},
      {"abc", bytes("abc"), 0xCADB},
      {"check string", bytes("123456789"), 0xFEE8},
      {"refresh command", {10, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0}, 0x09A3},
  };
  for (const CrcCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Junk in the result variable must neither seed the calculation nor survive it.
    std::uint32_t crc = 0xDEADBEEF;
    Calcula_CRC(c.data, static_cast<std::uint16_t>(c.data.size()), crc);
    EXPECT_EQ(crc, c.expected);
    EXPECT_EQ(crc16_umts(c.data), c.expected);
    EXPECT_EQ(reference_crc(c.data), c.expected);
  }
}

TEST(CalculaCrc, CountZeroClearsTheResult) {
  const std::vector<std::uint8_t> data = bytes("123456789");
  std::uint32_t crc = 0xFFFFFFFF;
  Calcula_CRC(data, 0, crc);
  EXPECT_EQ(crc, 0u);
}

TEST(CalculaCrc, CoversOnlyTheCountedBytesAndLeavesTheHighHalfZero) {
  std::vector<std::uint8_t> data = bytes("123456789");
  data.insert(data.end(), {0xAA, 0x55, 0xFF});
  std::uint32_t crc = 0;
  Calcula_CRC(data, 9, crc);
  EXPECT_EQ(crc, 0xFEE8u);
}

TEST(CalculaCrc, AgreesWithReferenceOverManyInputs) {
  std::vector<std::uint8_t> data;
  std::uint32_t seed = 12345;
  for (int length = 0; length < 64; ++length) {
    SCOPED_TRACE(length);
    EXPECT_EQ(crc16_umts(data), reference_crc(data));
    // A linear congruential step with unsigned wrap-around gives the same bytes on every run. Bits
    // 16 to 23 are used because the lowest bits repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    data.push_back(static_cast<std::uint8_t>(seed >> 16));
  }
}

TEST(CalculaCrc, AClosedFrameHasResidueZero) {
  Frame frame = {18, 0, 0x0F, 0xFF, 0x80, 200, 0, 0, 0, 0, 0, 0, 0, 0};
  close_frame(frame);
  std::uint32_t crc = 1;
  // Running the calculation on over its own value, high byte first, cancels it to 0, so one pass
  // over all fourteen bytes can check a frame.
  Calcula_CRC(frame, kFrameSize, crc);
  EXPECT_EQ(crc, 0u);
}

// The one check every reader of frames uses: the status frame, the port read, the simulator.
TEST(FrameCheck, HoldsExactlyWhenBytesTwelveAndThirteenCarryTheCheckValueHighByteFirst) {
  // Fourteen zeros hold, since twelve zeros have the check value 0.
  const struct {
    const char* name;
    Frame frame;
    bool holds;
  } cases[] = {
      {"fourteen zeros", {}, true},
      {"refresh command", {10, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0x09, 0xA3}, true},
      {"check bytes swapped", {10, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0xA3, 0x09}, false},
      {"low check byte off by one", {10, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0x09, 0xA4}, false},
      {"content changed", {10, 0, 0, 0, 0, 11, 0, 0, 0, 0, 0, 0, 0x09, 0xA3}, false},
      {"all ones", {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_holds(c.frame), c.holds);
    Frame closed = c.frame;
    // c.frame is still untouched here, so the expected value comes from its first twelve bytes and
    // not from the closed copy.
    EXPECT_EQ(close_frame(closed), crc16_umts(std::span(c.frame).first(kCheckedBytes)));
    EXPECT_TRUE(check_holds(closed));
    EXPECT_TRUE(std::equal(closed.begin(), closed.begin() + kCheckedBytes, c.frame.begin()));
  }
}

TEST(CalculaCrc, BytesBeyondTheCountNeverChangeTheResult) {
  Frame frame = {10, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int hi : {0, 1, 0x80, 0xFF}) {
    for (int lo : {0, 7, 0xFF}) {
      frame[12] = static_cast<std::uint8_t>(hi);
      frame[13] = static_cast<std::uint8_t>(lo);
      std::uint32_t crc = 0;
      Calcula_CRC(frame, kCheckedBytes, crc);
      EXPECT_EQ(crc, 0x09A3u);
    }
  }
}

}  // namespace
}  // namespace kelvra
