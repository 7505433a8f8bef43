#pragma once

#include <ostream>
#include <string_view>

namespace kelvra::ctl {

// Every message of the program leaves through here: on `err`, after the program's name, ended by a
// newline and flushed at once so that it stands before whatever follows on a shared terminal.
void say(std::ostream& err, std::string_view message);

// Results, as they are, flushed so that a reader at the other end of a pipe sees each at once.
void print(std::ostream& out, std::string_view text);

}  // namespace kelvra::ctl
