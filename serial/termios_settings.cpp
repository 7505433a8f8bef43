/*
 * Translates between a Dcb and the kernel's termios flags, in both directions. configure_termios
 * checks speed, size and stop bits before it changes a copy of the settings, and dcb_from_termios
 * decodes the same flags back. TermiosConnection::SetCommState compares that decoded result with
 * its request, so the two directions must stay exact inverses for every setting that is accepted.
 */
#include "serial/termios_settings.hpp"

#include <array>
#include <utility>

namespace kelvra::serial {

namespace {

// Both directions scan this one table, so a rate added here can be set and also read back. The
// array's size must grow with it.
constexpr std::array<std::pair<std::uint32_t, speed_t>, 30> kSpeeds{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
}};

// CS5 is 0 on Linux, so callers must test the optional, not the flag's value, to tell five bits
// from a refused size.
std::optional<tcflag_t> size_flag(std::uint8_t byte_size) {
  switch (byte_size) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    case 8:
      return CS8;
    default:
      return std::nullopt;
  }
}

std::uint8_t byte_size(tcflag_t cflag) {
  switch (cflag & CSIZE) {
    case CS5:
      return 5;
    case CS6:
      return 6;
    case CS7:
      return 7;
    default:
      return 8;
  }
}

// CMSPAR makes the parity bit a constant, and PARODD then picks which one: set for mark (1), clear
// for space (0).
tcflag_t parity_flags(Parity parity) {
  switch (parity) {
    case Parity::Odd:
      return PARENB | PARODD;
    case Parity::Even:
      return PARENB;
    case Parity::Mark:
      return PARENB | CMSPAR | PARODD;
    case Parity::Space:
      return PARENB | CMSPAR;
    case Parity::None:
      break;
  }
  return 0;
}

Parity parity(tcflag_t cflag) {
  if ((cflag & PARENB) == 0) return Parity::None;
  const bool odd = (cflag & PARODD) != 0;
  if ((cflag & CMSPAR) != 0) return odd ? Parity::Mark : Parity::Space;
  return odd ? Parity::Odd : Parity::Even;
}

// A UART's second stop bit is one and a half bits long when the character has five data bits,
// and that is the only length of one and a half bits there is.
std::optional<tcflag_t> stop_flag(StopBits stop_bits, std::uint8_t byte_size) {
  switch (stop_bits) {
    case StopBits::One:
      return 0;
    case StopBits::OneAndHalf:
      if (byte_size == 5) return CSTOPB;
      return std::nullopt;
    case StopBits::Two:
      if (byte_size != 5) return CSTOPB;
      return std::nullopt;
  }
  return std::nullopt;
}

StopBits stop_bits(tcflag_t cflag) {
  if ((cflag & CSTOPB) == 0) return StopBits::One;
  return (cflag & CSIZE) == CS5 ? StopBits::OneAndHalf : StopBits::Two;
}

}  // namespace

std::optional<speed_t> speed_constant(std::uint32_t baud) {
  for (const auto& [rate, constant] : kSpeeds) {
    if (rate == baud) return constant;
  }
  return std::nullopt;
}

Dcb dcb_from_termios(const termios& settings) {
  Dcb dcb;
  const speed_t speed = cfgetospeed(&settings);
  for (const auto& [rate, constant] : kSpeeds) {
    if (constant == speed) dcb.BaudRate = rate;
  }
  dcb.ByteSize = byte_size(settings.c_cflag);
  dcb.parity = parity(settings.c_cflag);
  dcb.stop_bits = stop_bits(settings.c_cflag);
  return dcb;
}

bool configure_termios(const Dcb& dcb, termios& settings) {
  const std::optional<speed_t> speed = speed_constant(dcb.BaudRate);
  const std::optional<tcflag_t> size = size_flag(dcb.ByteSize);
  // The stop flag depends on the size: two stop bits give CSTOPB with ByteSize 8 but nothing with
  // ByteSize 5, and the request is then refused.
  const std::optional<tcflag_t> stop = size ? stop_flag(dcb.stop_bits, dcb.ByteSize) : std::nullopt;
  if (!speed || !size || !stop) return false;

  termios changed = settings;
  cfmakeraw(&changed);
  changed.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // cfmakeraw has set CS8, whose bits cover those of the smaller sizes: without clearing CSIZE
  // first, or-ing in CS7 would still give eight bits.
  changed.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  changed.c_cflag |= CLOCAL | CREAD | *size | parity_flags(dcb.parity) | *stop;
  changed.c_cc[VMIN] = 1;
  changed.c_cc[VTIME] = 0;
  if (cfsetispeed(&changed, *speed) != 0 || cfsetospeed(&changed, *speed) != 0) return false;
  // Assigned only after the last check that can fail, which keeps the caller's settings intact on
  // every false return.
  settings = changed;
  return true;
}

}  // namespace kelvra::serial
