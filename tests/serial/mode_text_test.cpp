/*
 * Checks the parser that applies a mode text such as "COM1: baud=300" to a line settings record.
 * Whatever stands before the last colon is the port's name; the settings behind it change their
 * own fields and leave the others. Each case starts from the same record, kBefore, so both a
 * change and a field left alone can be seen.
 */
#include "serial/mode_text.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kelvra::serial {
namespace {

// What GetCommState might have left in the record before the mode text is applied.
constexpr Dcb kBefore{
    .BaudRate = 115200, .ByteSize = 7, .parity = Parity::Even, .stop_bits = StopBits::Two};
// It differs from kBefore in all four fields, so a setting that was not applied shows up.
constexpr Dcb k9600_8N1{
    .BaudRate = 9600, .ByteSize = 8, .parity = Parity::None, .stop_bits = StopBits::One};

// Names with colons, or with settings of their own, must not disturb the result: in "x: baud=1200
// parity=e" the 1200 is part of the name.
TEST(ModeText, TheProgramsOwnModeTextGives9600_8N1WhateverThePortIsCalled) {
  for (const std::string name :
       {"COM6", "ttyUSB0", "/dev/ttyUSB0", "", "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0",
        "x: baud=1200 parity=e", "COM6:", " "}) {
    SCOPED_TRACE(name);
    Dcb dcb = kBefore;
    ASSERT_TRUE(apply_mode_text(name + std::string(kModeTextTail), dcb));
    EXPECT_EQ(dcb, k9600_8N1);
  }
}

struct Good {
  const char* mode;
  Dcb expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Good;
// without it a failure would show the struct's raw bytes.
void PrintTo(const Good& good, std::ostream* out) {
  *out << '"' << good.mode << '"';
}

class ModeTextGood : public ::testing::TestWithParam<Good> {};

TEST_P(ModeTextGood, SetsWhatItNamesAndKeepsTheRest) {
  Dcb dcb = kBefore;
  ASSERT_TRUE(apply_mode_text(GetParam().mode, dcb));
  EXPECT_EQ(dcb, GetParam().expected);
}

// Without a colon the whole text is settings. 4294967295 is the highest baud rate that 32 bits
// hold.
INSTANTIATE_TEST_SUITE_P(
    Texts, ModeTextGood,
    ::testing::Values(
        Good{"COM1: baud=300", {300, 7, Parity::Even, StopBits::Two}},
        Good{"COM1: parity=o", {115200, 7, Parity::Odd, StopBits::Two}},
        Good{"COM1: parity=M data=5 stop=1.5", {115200, 5, Parity::Mark, StopBits::OneAndHalf}},
        Good{"COM1: PARITY=s DATA=6 STOP=2 BAUD=4000000",
             {4000000, 6, Parity::Space, StopBits::Two}},
        Good{"COM1:\tbaud=19200\t parity=N  ", {19200, 7, Parity::None, StopBits::Two}},
        Good{"baud=57600 stop=1", {57600, 7, Parity::Even, StopBits::One}},
        Good{"COM1: baud=4294967295", {4294967295u, 7, Parity::Even, StopBits::Two}}));

class ModeTextBad : public ::testing::TestWithParam<const char*> {};

// In "COM6: baud=9600 xon=on" the first setting is valid and the second is not, and the record
// must still equal kBefore: a text is applied whole or not at all.
TEST_P(ModeTextBad, FailsAndLeavesTheRecordAlone) {
  Dcb dcb = kBefore;
  EXPECT_FALSE(apply_mode_text(GetParam(), dcb));
  EXPECT_EQ(dcb, kBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ModeTextBad,
    ::testing::Values("", "COM6:", "COM6:   ", "COM6", "COM6: baud", "COM6: baud=", "COM6: baud=0",
                      "COM6: baud=-9600", "COM6: baud=+9600", "COM6: baud=9600x",
                      "COM6: baud=4294967296", "COM6: baud = 9600", "COM6: parity=x",
                      "COM6: parity=no", "COM6: data=4", "COM6: data=9", "COM6: data=08",
                      "COM6: stop=0", "COM6: stop=1.0", "COM6: stop=3", "COM6: baud=9600 baud=1200",
                      "COM6: baud=9600 xon=on", "COM6: baud=9600,parity=n", "COM6: =9600",
                      // settings ahead of the last colon belong to the name
                      "COM6: baud=9600: COM7"));

}  // namespace
}  // namespace kelvra::serial
