#pragma once

#include "ctl/command.hpp"

// The rows of the command table, each defined in the file of its name.
namespace kelvra::ctl::commands {

extern const Command kStatus;
extern const Command kGet;
extern const Command kOn;
extern const Command kOff;
extern const Command kAll;
extern const Command kPulse;
extern const Command kSet;
extern const Command kWatch;
extern const Command kWait;
extern const Command kHistory;
extern const Command kPorts;
extern const Command kUdevRule;
extern const Command kForget;

}  // namespace kelvra::ctl::commands
