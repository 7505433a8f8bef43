/*
 * Checks that a 14-byte status frame decodes into input flags, output flags and packed output
 * bytes, and that it is refused when its check bytes do not match. Bytes 0 to 2 carry the inputs,
 * bytes 3 to 5 the outputs, and bytes 12 and 13 the check value, high byte first. The decoding
 * tests use frames written out as plain numbers. The building test repeats one of them, which ties
 * builder and decoder to the same fixed bytes and not just to each other.
 */
#include "protocol/status_frame.hpp"

#include <gtest/gtest.h>

namespace kelvra {
namespace {

struct StatusCase {
  const char* name;
  Frame frame;
  std::vector<int> inputs;   // active inputs
  std::vector<int> outputs;  // outputs on
  PackedBits bytes_saidas;
};

// Points count from 1, so point 20 sets flags[20]; a number outside 1 to kPoints is not caught
// here.
Flags20 flags_of(const std::vector<int>& numbers) {
  Flags20 flags;
  for (int n : numbers) flags[n] = 1;
  return flags;
}

std::vector<int> all_twenty() {
  std::vector<int> numbers;
  for (int n = 1; n <= kPoints; ++n) numbers.push_back(n);
  return numbers;
}

// Point 1 is bit 0 of a group's first byte and point 20 is bit 7 of its third, 4 + 8 + 8 bits in
// all. The first byte's high nibble belongs to no point: 240 sets no flag, yet Bytes_Saidas keeps
// it.
TEST(DecodificaRetorno, GoodFramesDecode) {
  const StatusCase cases[] = {
      {"fourteen zeros", {}, {}, {}, {0, 0, 0}},
      {"input 1, output 20",
       {1, 0, 0, 0, 0, 128, 0, 0, 0, 0, 0, 0, 72, 125},
       {1},
       {20},
       {0, 0, 128}},
      {"everything on",
       {15, 255, 255, 15, 255, 255, 0, 0, 0, 0, 0, 0, 128, 87},
       all_twenty(),
       all_twenty(),
       {15, 255, 255}},
      {"high nibble of inputs", {240, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 40}, {}, {}, {0, 0, 0}},
      {"high nibble of outputs",
       {0, 0, 0, 240, 0, 0, 0, 0, 0, 0, 0, 0, 130, 15},
       {},
       {},
       {240, 0, 0}},
      {"reserved byte set",
       {1, 0, 0, 0, 0, 128, 170, 0, 0, 0, 0, 0, 120, 221},
       {1},
       {20},
       {0, 0, 128}},
      {"inputs 1 to 4",
       {15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 194, 128},
       {1, 2, 3, 4},
       {},
       {0, 0, 0}},
      {"input 20", {0, 0, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0, 138, 163}, {20}, {}, {0, 0, 0}},
      {"outputs 1 and 3", {0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 31, 224}, {}, {1, 3}, {5, 0, 0}},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t crc = 0;
    const auto reply = Decodifica_Retorno(c.frame, crc);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->Entradas, flags_of(c.inputs));
    EXPECT_EQ(reply->Saidas, flags_of(c.outputs));
    EXPECT_EQ(reply->Bytes_Saidas, c.bytes_saidas);
    EXPECT_EQ(crc, (static_cast<std::uint32_t>(c.frame[12]) << 8) | c.frame[13]);
  }
}

// The right order here is 72, 125. The decoder must hand out the value it computed, 72 * 256 + 125
// = 18557, and not the 32072 that the swapped bytes spell.
TEST(DecodificaRetorno, SwappedCheckBytesFailButLeaveTheComputedValue) {
  const Frame frame = {1, 0, 0, 0, 0, 128, 0, 0, 0, 0, 0, 0, 125, 72};
  std::uint32_t crc = 0;
  EXPECT_FALSE(Decodifica_Retorno(frame, crc).has_value());
  EXPECT_EQ(crc, (72u << 8) | 125u);
}

// The 14 * 8 = 112 flips also cover the reserved bytes and the check bytes, so damage to bits that
// carry no point is refused too.
TEST(DecodificaRetorno, EverySingleBitFlipOfAGoodFrameFailsTheCheck) {
  const Frame good = {15, 255, 255, 15, 255, 255, 0, 0, 0, 0, 0, 0, 128, 87};
  for (std::size_t byte = 0; byte < kFrameSize; ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      Frame damaged = good;
      damaged[byte] = static_cast<std::uint8_t>(damaged[byte] ^ (1u << bit));
      std::uint32_t crc = 0;
      EXPECT_FALSE(Decodifica_Retorno(damaged, crc).has_value())
          << "byte " << byte << " bit " << bit;
    }
  }
}

TEST(MontaRetorno, BuildsFramesThatDecodeToWhatWasPacked) {
  const Frame frame = Monta_Retorno({0x0A, 0x81, 0x40}, {0xF3, 0x00, 0x7E});
  EXPECT_EQ(
      (std::array<std::uint8_t, 6>{frame[0], frame[1], frame[2], frame[3], frame[4], frame[5]}),
      (std::array<std::uint8_t, 6>{0x0A, 0x81, 0x40, 0xF3, 0x00, 0x7E}));
  std::uint32_t crc = 0;
  const auto reply = Decodifica_Retorno(frame, crc);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->Bytes_Saidas, (PackedBits{0xF3, 0x00, 0x7E}));
  EXPECT_EQ(reply->Entradas, unpack_flags({0x0A, 0x81, 0x40}));
  EXPECT_EQ(Monta_Retorno({1, 0, 0}, {0, 0, 128}),
            (Frame{1, 0, 0, 0, 0, 128, 0, 0, 0, 0, 0, 0, 72, 125}));
}

}  // namespace
}  // namespace kelvra
