/*
 * Checks configure_termios and dcb_from_termios against each other and against the raw flag bits.
 * Each test starts from the same unsuitable terminal record, so a flag that the conversion leaves
 * as it was shows up as a failure. One test inspects the bits of a single line, one walks
 * combinations of baud, size, parity and stop bits and reads them back, and the others cover
 * refused records and a zero speed.
 */
#include "serial/termios_settings.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kelvra::serial {
namespace {

// The settings of a terminal left cooked by someone else, with every kind of flow control on.
termios cooked() {
  termios settings{};
  settings.c_iflag = ICRNL | IXON | IXOFF | IXANY | INLCR | ISTRIP;
  settings.c_oflag = OPOST | ONLCR;
  settings.c_cflag = CS7 | PARENB | CSTOPB | CRTSCTS | HUPCL;
  settings.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
  // VMIN 0 with VTIME 5 lets a read return empty after half a second, unlike the blocking one-byte
  // read expected after configuration.
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 5;
  cfsetspeed(&settings, B115200);
  return settings;
}

TEST(TermiosSettings, GivesARawLineWithoutFlowControlThatReadsByteByByte) {
  termios settings = cooked();
  ASSERT_TRUE(configure_termios(
      {.BaudRate = 9600, .ByteSize = 8, .parity = Parity::None, .stop_bits = StopBits::One},
      settings));
  EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | ISTRIP), 0u);
  EXPECT_EQ(settings.c_oflag & OPOST, 0u);
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(settings.c_cflag & CRTSCTS, 0u);
  // Neither bit is set in cooked(), so both must have been added: CLOCAL ignores the modem status
  // lines and CREAD enables the receiver.
  EXPECT_EQ(settings.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
  EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | CSTOPB), CS8);
  EXPECT_EQ(settings.c_cc[VMIN], 1);
  EXPECT_EQ(settings.c_cc[VTIME], 0);
  EXPECT_EQ(cfgetispeed(&settings), B9600);
  EXPECT_EQ(cfgetospeed(&settings), B9600);
}

TEST(TermiosSettings, EveryLineItCanSetReadsBackAsTheSameRecord) {
  for (const std::uint32_t baud : {50u, 300u, 9600u, 115200u, 921600u, 4000000u}) {
    for (std::uint8_t size = 5; size <= 8; ++size) {
      for (const Parity parity :
           {Parity::None, Parity::Odd, Parity::Even, Parity::Mark, Parity::Space}) {
        for (const StopBits stop : {StopBits::One, StopBits::OneAndHalf, StopBits::Two}) {
          const Dcb dcb{.BaudRate = baud, .ByteSize = size, .parity = parity, .stop_bits = stop};
          SCOPED_TRACE(std::to_string(baud) + " " + std::to_string(size) + " parity " +
                       std::to_string(static_cast<int>(parity)) + " stop " +
                       std::to_string(static_cast<int>(stop)));
          // One and a half stop bits exist only with five data bits, and two only without.
          const bool settable =
              stop == StopBits::One || (stop == StopBits::OneAndHalf) == (size == 5);
          termios settings = cooked();
          // With 5 data bits, One and OneAndHalf are settable and Two is not; with 8, One and Two
          // are and OneAndHalf is not.
          ASSERT_EQ(configure_termios(dcb, settings), settable);
          if (settable) {
            EXPECT_EQ(dcb_from_termios(settings), dcb);
          }
        }
      }
    }
  }
}

TEST(TermiosSettings, RefusesWhatTheLineCannotTakeAndChangesNothing) {
  const Dcb good{.BaudRate = 9600, .ByteSize = 8};
  for (const Dcb& dcb :
       {Dcb{.BaudRate = 0, .ByteSize = 8}, Dcb{.BaudRate = 9601, .ByteSize = 8},
        Dcb{.BaudRate = 12345, .ByteSize = 8}, Dcb{.BaudRate = 9600, .ByteSize = 4},
        Dcb{.BaudRate = 9600, .ByteSize = 9}, Dcb{.BaudRate = 9600, .ByteSize = 0}}) {
    SCOPED_TRACE(std::to_string(dcb.BaudRate) + " baud, " + std::to_string(dcb.ByteSize) + " bits");
    const termios before = cooked();
    termios settings = before;
    EXPECT_FALSE(configure_termios(dcb, settings));
    // Comparing the whole record catches a change to any field made before the refusal, speeds and
    // control characters included.
    EXPECT_EQ(std::memcmp(&settings, &before, sizeof settings), 0);
  }
  termios settings = cooked();
  EXPECT_TRUE(configure_termios(good, settings));
}

TEST(TermiosSettings, ASpeedWithoutARateReadsAsZeroBaud) {
  termios settings = cooked();
  cfsetspeed(&settings, B0);
  EXPECT_EQ(dcb_from_termios(settings).BaudRate, 0u);
  // B0 exists in termios, where it means hang up, but zero is not a rate that can be asked for.
  EXPECT_FALSE(speed_constant(0));
  EXPECT_EQ(speed_constant(9600), B9600);
}

}  // namespace
}  // namespace kelvra::serial
