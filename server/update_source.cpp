#include "server/update_source.hpp"

#include "protocol/module_command.hpp"
#include "protocol/module_snapshot.hpp"

namespace kelvra::server {

namespace {

std::uint32_t point_bit(int n) {
  return n >= 1 && n <= kPoints ? 1u << (n - 1) : 0u;
}

// The outputs whose bits differ between two output byte sets.
std::uint32_t differing(const PackedBits& a, const PackedBits& b) {
  std::uint32_t bits = 0;
  for (int n = 1; n <= kPoints; ++n) {
    if (packed_bit(a, n) != packed_bit(b, n)) bits |= point_bit(n);
  }
  return bits;
}

}  // namespace

UpdateSource UpdateSource::of_reply(const Frame& command, const PackedBits& standing,
                                    const ChangeSource& asker) {
  const std::optional<CommandContent> content = read_command_frame(command);
  if (!content) return {asker, 0};
  switch (content->code) {
    case Cmd_Liga:
    case Cmd_Desliga:
    case Cmd_Pulsar:
      return {asker, point_bit(content->output)};
    case Cmd_Binario:
    case Cmd_Binario_Pulsar:
      // The frame carries all twenty; those it carries as they stood were not asked for.
      return {asker, differing(content->outputs, standing)};
    case Cmd_Liga_Todos:
    case Cmd_Desliga_Todos:
      return {asker, StateChanges::kEveryPoint};
    case Cmd_Atualizar:
      break;
  }
  return {asker, 0};
}

ChangeSource UpdateSource::of_output(int n) const {
  return (set_outputs & point_bit(n)) != 0 ? asker : ChangeSource{};
}

}  // namespace kelvra::server
