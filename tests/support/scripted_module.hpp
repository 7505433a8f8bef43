#pragma once

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <vector>

#include "protocol/bit_packing.hpp"
#include "protocol/frame.hpp"
#include "protocol/status_frame.hpp"
#include "serial/port_layer.hpp"

namespace kelvra::testing {

using Bytes = std::vector<std::uint8_t>;

// What the far end does after one command is written.
struct Answer {
  enum Kind { Reply, Silence, HangUp } kind = Reply;
  Bytes bytes;  // for Reply: what arrives, a good frame or not
};

inline PackedBits bits_of(std::initializer_list<int> on) {
  PackedBits bits{};
  for (const int n : on) set_packed_bit(bits, n, true);
  return bits;
}

inline Answer good_reply(const PackedBits& inputs, const PackedBits& outputs) {
  const Frame frame = Monta_Retorno(inputs, outputs);
  return {Answer::Reply, Bytes(frame.begin(), frame.end())};
}
inline Answer damaged_reply(const PackedBits& inputs, const PackedBits& outputs) {
  Answer answer = good_reply(inputs, outputs);
  answer.bytes[13] ^= 0x55;
  return answer;
}
inline Answer silence() {
  return {Answer::Silence, {}};
}
inline Answer hang_up() {
  return {Answer::HangUp, {}};
}

// A connection whose far end answers each command written with the next scripted answer, all of
// it at once; a read takes whatever waits, as far as it asks. No time passes.
class ScriptedModule final : public serial::Connection {
 public:
  std::deque<Answer> answers;
  Bytes waiting;  // bytes on the line, read before anything the answers add
  std::vector<Frame> written;
  std::size_t drained = 0;  // bytes read before the first command was written
  bool hung_up = false;

  bool GetCommState(serial::Dcb&) override { return true; }
  bool SetCommState(const serial::Dcb&) override { return true; }
  bool SetupComm(std::uint32_t, std::uint32_t) override { return true; }
  bool SetCommTimeouts(const serial::CommTimeouts&) override { return true; }
  bool EscapeCommFunction(serial::Escape) override { return true; }
  // A hung-up line fails as an I/O error, as the terminal port reports it.
  std::error_code last_error() const override {
    return hung_up ? std::make_error_code(std::errc::io_error) : std::error_code();
  }
  bool WriteFile(std::span<const std::uint8_t> data, std::size_t& count) override {
    count = 0;
    if (hung_up) return false;
    Frame frame{};
    std::copy_n(data.begin(), std::min(data.size(), frame.size()), frame.begin());
    written.push_back(frame);
    count = data.size();
    if (answers.empty()) return true;
    const Answer answer = answers.front();
    answers.pop_front();
    if (answer.kind == Answer::HangUp) hung_up = true;
    waiting.insert(waiting.end(), answer.bytes.begin(), answer.bytes.end());
    return true;
  }
  bool ReadFile(std::span<std::uint8_t> buffer, std::size_t& count) override {
    count = 0;
    if (hung_up) return false;
    count = std::min(buffer.size(), waiting.size());
    std::copy_n(waiting.begin(), count, buffer.begin());
    waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(count));
    if (written.empty()) drained += count;
    return true;
  }
};

}  // namespace kelvra::testing
