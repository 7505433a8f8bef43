#include "sim/faults.hpp"

namespace kelvra::sim {
namespace {

// True with probability p, drawn from the generator's full 32-bit output so that a seed gives the
// same choices everywhere.
bool chance(double p, std::mt19937& rng) {
  if (p <= 0.0) return false;
  return static_cast<double>(rng()) < p * 4294967296.0;
}

}  // namespace

ShapedReply shape_reply(const Frame& status, int number, const Faults& faults, std::mt19937& rng) {
  ShapedReply reply;
  std::vector<std::uint8_t> bytes(status.begin(), status.end());

  const bool every = faults.crc_every > 0 && number % faults.crc_every == 0;
  if (chance(faults.crc_probability, rng) || every) {
    bytes[13] ^= 0xFF;
    reply.damaged = true;
  }
  for (int i = 0; i < faults.stray; ++i) bytes.push_back(static_cast<std::uint8_t>(rng()));

  const auto split = static_cast<std::size_t>(faults.split_at);
  if (split > 0 && split < kFrameSize) {
    reply.first.assign(bytes.begin(), bytes.begin() + faults.split_at);
    reply.second.assign(bytes.begin() + faults.split_at, bytes.end());
    reply.gap = faults.split_gap;
  } else {
    reply.first = std::move(bytes);
  }
  return reply;
}

}  // namespace kelvra::sim
