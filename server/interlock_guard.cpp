#include "server/interlock_guard.hpp"

#include "protocol/module_command.hpp"

namespace kelvra::server {

namespace {

std::string members_text(const Flags20& members) {
  std::string text;
  for (int n = 1; n <= kPoints; ++n) {
    if (members[n] != 0) text += (text.empty() ? "" : ", ") + point_name({Point::Kind::Output, n});
  }
  return text;
}

}  // namespace

std::optional<std::string> interlock_refusal(const std::vector<Interlock>& interlocks,
                                             const Frame& frame, const PackedBits& standing) {
  const PackedBits after = outputs_after(frame, standing);
  for (const Interlock& group : interlocks) {
    int on = 0;
    bool newly_on = false;
    for (int n = 1; n <= kPoints; ++n) {
      if (group.members[n] == 0 || !packed_bit(after, n)) continue;
      ++on;
      newly_on = newly_on || !packed_bit(standing, n);
    }
    if (on > 1 && newly_on) {
      return "interlock '" + group.name + "' lets one of " + members_text(group.members) +
             " be on at a time";
    }
  }
  return std::nullopt;
}

}  // namespace kelvra::server
