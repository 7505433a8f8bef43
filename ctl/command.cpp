#include "ctl/command.hpp"

#include <algorithm>
#include <array>

#include "ctl/commands/commands.hpp"

namespace kelvra::ctl {

namespace {

const std::array<const Command*, 13> kTable{
    &commands::kStatus, &commands::kGet,     &commands::kOn,    &commands::kOff,
    &commands::kAll,    &commands::kPulse,   &commands::kSet,   &commands::kWatch,
    &commands::kWait,   &commands::kHistory, &commands::kPorts, &commands::kUdevRule,
    &commands::kForget,
};

}  // namespace

std::span<const Command* const> command_table() {
  return kTable;
}

const Command* find_command(std::string_view name) {
  const auto found = std::find_if(kTable.begin(), kTable.end(),
                                  [&](const Command* command) { return command->name == name; });
  return found == kTable.end() ? nullptr : *found;
}

const Command& command_of(CommandName id) {
  // Precondition: kTable has a row with this id, since the iterator found is dereferenced
  // directly; a new CommandName needs its row added above.
  return **std::find_if(kTable.begin(), kTable.end(),
                        [&](const Command* command) { return command->id == id; });
}

}  // namespace kelvra::ctl
