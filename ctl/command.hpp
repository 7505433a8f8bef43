#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ctl/arguments.hpp"
#include "ctl/exit_status.hpp"
#include "ctl/messages.hpp"
#include "ctl/program.hpp"
#include "ctl/state_output.hpp"
#include "posix/option_table.hpp"
#include "serial/port_layer.hpp"

namespace kelvra::ctl {

class CommandRun;

// What a command runs with besides its own call.
struct CommandContext {
  const ProgramEnvironment& environment;
  serial::PortLayer& ports;
  StopSignal& stop;
  Results& results;
  Messages& messages;
};

// The command line after the command's name, once every option is taken out.
struct CommandArguments {
  std::vector<std::string> words;
  // The point a name of the port's plant file stands for; nothing for a word that names none.
  std::function<std::optional<Point>(std::string_view name)> named_point = [](std::string_view) {
    return std::optional<Point>();
  };
};

// What a command's own options are taken into: the call, and the names of those of its options
// taken before, for an option that excludes another.
struct CommandOptionTarget {
  Invocation& call;
  std::vector<std::string_view> taken;
};

// An option of one command: a row of the command's own table, which its help lists under
// "Options:".
using CommandOption = Option<CommandOptionTarget>;

// How a command uses the module's port, which says which options of every command apply to it.
// Ordered: a command that talks to the module also names its port.
enum class PortUse {
  None,   // ports: no port at all
  Names,  // udev-rule: a port named, never opened
  Talks,  // commands to the module
};

// One command of the program: a row of the command table, defined in its own file under
// commands/. The program's help lists the rows; the parser and the program dispatch through them.
struct Command {
  CommandName id;
  std::string_view name;
  std::string_view synopsis;  // in the program's help: "on OUTPUT..."
  std::string_view summary;   // beside it: "switch outputs on (1,3,5-8 names several)"
  std::string_view help;      // its own help; its options and those of every command follow it
  std::span<const CommandOption> options;  // its own options, taken before `parse` runs
  // Fills the command's part of `call` from its words; a message when they cannot be run.
  std::optional<std::string> (*parse)(const CommandArguments& arguments, Invocation& call);
  ExitStatus (*run)(const Invocation& call, CommandContext& context);
  // For a command to the module, the frames it sends; null for the others.
  void (*steps)(const Invocation& call, CommandRun& run);
  // For a command to the module that prints something else than the state text or JSON, what it
  // prints of the state the module reported; `failed_step` names the step of a failure part way.
  std::string (*report)(const Invocation& call, const JsonStamp& stamp, const ModuleState& state,
                        std::string_view failed_step) = nullptr;
  PortUse port_use = PortUse::Talks;
};

// Every command, in the order the help lists them.
std::span<const Command* const> command_table();
const Command* find_command(std::string_view name);
const Command& command_of(CommandName id);

}  // namespace kelvra::ctl
