/*
 * Compares the frames built by Monta_Comando with literal bytes. Byte 0 holds the command code, 1
 * the output number, 2 to 4 the packed outputs, 5 the pulse time, 6 to 11 zeros, and 12 and 13 a
 * check value with its high byte first. The same check value comes back through the last argument,
 * so the table tests compare both copies.
 */
#include "protocol/command_frame.hpp"

#include <gtest/gtest.h>

namespace kelvra {
namespace {

struct CommandCase {
  const char* name;
  Comando code;
  std::int32_t num_botao;
  PackedBits outputs;
  // Signed, so that the cases can pass the negative times that have to become 0.
  std::int32_t pulse_time;
  Frame expected;
};

TEST(MontaComando, FramesByteForByte) {
  const CommandCase cases[] = {
      {"status request",
       Cmd_Atualizar,
       0,
       {0, 0, 0},
       10,
       {10, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 9, 163}},
      {"output 1 on", Cmd_Liga, 1, {1, 0, 0}, 10, {11, 1, 1, 0, 0, 10, 0, 0, 0, 0, 0, 0, 60, 137}},
      {"output 1 off",
       Cmd_Desliga,
       1,
       {0, 0, 0},
       10,
       {12, 1, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 157, 225}},
      {"output 20 pulsed",
       Cmd_Pulsar,
       20,
       {0, 0, 128},
       10,
       {14, 20, 0, 0, 128, 10, 0, 0, 0, 0, 0, 0, 138, 104}},
      {"all on", Cmd_Liga_Todos, 0, {0, 0, 0}, 10, {18, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 13, 167}},
      {"all off",
       Cmd_Desliga_Todos,
       0,
       {0, 0, 0},
       10,
       {19, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 77, 217}},
      {"binary refresh",
       Cmd_Binario,
       0,
       {0, 0, 0},
       10,
       {15, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 200, 32}},
      {"binary pulse refresh",
       Cmd_Binario_Pulsar,
       0,
       {0, 0, 0},
       10,
       {17, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 205, 37}},
      {"binary output 5 on",
       Cmd_Binario,
       5,
       {0, 1, 0},
       10,
       {15, 5, 0, 1, 0, 10, 0, 0, 0, 0, 0, 0, 14, 3}},
      {"pulse 255",
       Cmd_Atualizar,
       0,
       {0, 0, 0},
       255,
       {10, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 243, 243}},
      {"pulse 0", Cmd_Atualizar, 0, {0, 0, 0}, 0, {10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 3}},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    // All bits start set, so a result that kept the old high half would show. The status request
    // ends in 9 and 163, hence crc must be 9 * 256 + 163 = 2467.
    std::uint32_t crc = 0xFFFFFFFF;
    const Frame frame = Monta_Comando(c.code, c.num_botao, c.outputs, c.pulse_time, crc);
    EXPECT_EQ(frame, c.expected);
    EXPECT_EQ(crc, (static_cast<std::uint32_t>(c.expected[12]) << 8) | c.expected[13]);
  }
}

// A negative time would go out as its low byte, a pulse of up to 6.4 s: the module is asked for
// no pulse at all instead.
TEST(MontaComando, NegativePulseTimeGoesOutAsZero) {
  // The frames for -1 and -5 are identical, check bytes included, because the check value is taken
  // over the 0 already in byte 5.
  const CommandCase cases[] = {
      {"-1, output 7 pulsed",
       Cmd_Pulsar,
       7,
       {0, 4, 0},
       -1,
       {14, 7, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 241, 190}},
      {"-5, output 7 pulsed",
       Cmd_Pulsar,
       7,
       {0, 4, 0},
       -5,
       {14, 7, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 241, 190}},
      {"-256, output 20 pulsed",
       Cmd_Pulsar,
       20,
       {0, 0, 128},
       -256,
       {14, 20, 0, 0, 128, 0, 0, 0, 0, 0, 0, 0, 128, 200}},
      {"-21, binary pulse",
       Cmd_Binario_Pulsar,
       0,
       {0, 0, 128},
       -21,
       {17, 0, 0, 0, 128, 0, 0, 0, 0, 0, 0, 0, 68, 182}},
      {"-21, status request",
       Cmd_Atualizar,
       0,
       {0, 0, 0},
       -21,
       {10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 3}},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t crc = 0;
    EXPECT_EQ(Monta_Comando(c.code, c.num_botao, c.outputs, c.pulse_time, crc), c.expected);
    EXPECT_EQ(crc, (static_cast<std::uint32_t>(c.expected[12]) << 8) | c.expected[13]);
  }
}

TEST(MontaComando, OnlyTheLowByteOfThePulseTimeAndOutputNumberGoesOut) {
  const struct {
    std::int32_t pulse_time;
    // Large positive times wrap while negative ones are clamped: 300 is 256 + 44 and leaves 44,
    // but -1 gives 0 where its low byte would be 255.
    std::uint8_t byte5;
  } cases[] = {{-1, 0}, {-99, 0}, {256, 0}, {300, 44}, {0x7FFFFFFF, 255}, {INT32_MIN, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pulse_time);
    std::uint32_t crc = 0;
    EXPECT_EQ(Monta_Comando(Cmd_Atualizar, 0, {0, 0, 0}, c.pulse_time, crc)[5], c.byte5);
  }
  std::uint32_t crc = 0;
  // An output number beyond 20 is not refused here; 0x1234 is cut to its low byte.
  EXPECT_EQ(Monta_Comando(Cmd_Liga, 0x1234, {0, 0, 0}, 10, crc)[1], 0x34);
}

TEST(MontaComando, HighBitsOfTheFirstOutputByteTravelAndReservedBytesStayZero) {
  std::uint32_t crc = 0;
  // The high half of byte 2 belongs to no output, yet 0xF2 must arrive unmasked. The output bits
  // are also taken as given and not worked out from the number 2.
  const Frame frame = Monta_Comando(Cmd_Liga, 2, {0xF2, 0xAB, 0xCD}, 7, crc);
  EXPECT_EQ(frame[2], 0xF2);
  EXPECT_EQ(frame[3], 0xAB);
  EXPECT_EQ(frame[4], 0xCD);
  for (std::size_t i = 6; i < 12; ++i) EXPECT_EQ(frame[i], 0) << "byte " << i;
}

}  // namespace
}  // namespace kelvra
