#pragma once

namespace kelvra::ctl {

// What the program's exit status tells a script.
enum ExitStatus : int {
  kDone = 0,
  kNoAnswer = 1,    // no good reply after the retries
  kUsage = 2,       // the command line cannot be run
  kCannotOpen = 3,  // the port cannot be opened or used (but for kBusy)
  kLinkLost = 4,    // the port failed during the command
  kBusy = 5,        // the port is held by another program
  kWriteError = 6,  // the results could not be written out
  kTimedOut = 7,    // wait: no event in its time; watch: nothing changed in its idle time
  kRefused = 8,     // the port's server refused the command: an interlock forbids it
  // Not an exit status: a signal ended the command, and once the port is given back the program
  // ends by that signal, as the shell expects of a program that was stopped.
  kStoppedBySignal = 128,
};

}  // namespace kelvra::ctl
