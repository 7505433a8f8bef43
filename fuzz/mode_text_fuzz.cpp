// The mode-text parser: a refused text leaves the settings as they were, an accepted one gives
// settings within their ranges that read back the same from their own canonical text.
#include <cstdlib>
#include <string>

#include "fuzz/require.hpp"
#include "serial/mode_text.hpp"

using kelvra::fuzz::require;

namespace {

std::string canonical(const kelvra::serial::Dcb& dcb) {
  using kelvra::serial::Parity;
  using kelvra::serial::StopBits;
  const char* parity = "n";
  switch (dcb.parity) {
    case Parity::None:
      parity = "n";
      break;
    case Parity::Odd:
      parity = "o";
      break;
    case Parity::Even:
      parity = "e";
      break;
    case Parity::Mark:
      parity = "m";
      break;
    case Parity::Space:
      parity = "s";
      break;
  }
  const char* stop = dcb.stop_bits == StopBits::One          ? "1"
                     : dcb.stop_bits == StopBits::OneAndHalf ? "1.5"
                                                             : "2";
  return "COM6: baud=" + std::to_string(dcb.BaudRate) + " parity=" + parity +
         " data=" + std::to_string(dcb.ByteSize) + " stop=" + stop;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvra::serial;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Dcb before{
      .BaudRate = 1234, .ByteSize = 7, .parity = Parity::Even, .stop_bits = StopBits::Two};
  Dcb dcb = before;
  if (!apply_mode_text(text, dcb)) {
    require(dcb == before);
    return 0;
  }
  require(dcb.BaudRate > 0);
  require(dcb.ByteSize >= 5 && dcb.ByteSize <= 8);
  Dcb again{};
  require(apply_mode_text(canonical(dcb), again));
  require(again == dcb);
  return 0;
}
