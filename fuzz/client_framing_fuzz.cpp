// A client's byte stream as the server frames it, split arbitrarily into writes with arbitrary
// silences between them, and the queue answering at arbitrary moments: only frames whose check
// value holds come out, no more than 13 bytes wait, and the bound on waiting frames is reported
// exactly when it is passed.
#include <chrono>
#include <cstdlib>

#include "fuzz/require.hpp"
#include "server/client_framer.hpp"

using kelvra::fuzz::require;

// The input is a list of writes, each a header byte followed by its bytes: the header's low 5 bits
// are the length, bits 5 and 6 the silence before the write (0, 0.5, 1 or 2 s), bit 7 an answer
// from the queue first.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvra;
  using namespace std::chrono_literals;
  server::ClientFramer framer;
  FrameScanner::TimePoint now{};
  std::size_t waiting = 0;
  for (std::size_t i = 0; i < size;) {
    const std::uint8_t header = data[i];
    const std::size_t length = std::min<std::size_t>(header & 0x1F, size - i - 1);
    now += ((header >> 5) & 3) * 500ms;
    if ((header & 0x80) != 0 && waiting > 0) {
      framer.done();
      --waiting;
    }
    const auto taken = framer.push(std::span(data + i + 1, length), now);
    for (const Frame& frame : taken.frames) require(check_holds(frame));
    waiting += taken.frames.size();
    require(framer.waiting_frames() == waiting);
    require(taken.over_limit == (waiting > server::ClientFramer::kMostWaiting));
    require(framer.waiting_bytes() < kFrameSize);
    i += 1 + length;
  }
  return 0;
}
