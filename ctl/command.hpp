#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ctl/arguments.hpp"
#include "ctl/exit_status.hpp"
#include "ctl/messages.hpp"
#include "ctl/program.hpp"
#include "ctl/state_output.hpp"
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

// The command line after the command's name, once the options of every command are taken out.
struct CommandArguments {
  std::vector<std::string> words;
  // The command's own options as given, in order: long name (without "--") and value.
  std::vector<std::pair<std::string_view, std::string>> options;
};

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
  std::string_view help;      // its own help; the options of every command follow it
  std::span<const std::string_view> options;  // its own options, each taking a value
  // Fills the command's part of `call` from its arguments; a message when they cannot be run.
  std::optional<std::string> (*parse)(const CommandArguments& arguments, Invocation& call);
  ExitStatus (*run)(const Invocation& call, CommandContext& context);
  // For a command to the module, the frames it sends; null for the others.
  void (*steps)(const Invocation& call, CommandRun& run);
  // For a command to the module that prints something else than the state text or JSON, what it
  // prints of the state the module reported; `failed_step` names the step of a failure part way.
  std::string (*report)(const Invocation& call, const JsonStamp& stamp, const ModuleState& state,
                        std::string_view failed_step) = nullptr;
  PortUse port_use = PortUse::Talks;
  // Its own options that take no value; given, they stand in `options` with an empty value.
  std::span<const std::string_view> switches = {};
};

// Every command, in the order the help lists them.
std::span<const Command* const> command_table();
const Command* find_command(std::string_view name);
const Command& command_of(CommandName id);

}  // namespace kelvra::ctl
