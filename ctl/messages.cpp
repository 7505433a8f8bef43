#include "ctl/messages.hpp"

namespace kelvra::ctl {

void say(std::ostream& err, std::string_view message) {
  err << "kelvra-ctl: " << message << '\n' << std::flush;
}

void print(std::ostream& out, std::string_view text) {
  out << text << std::flush;
}

}  // namespace kelvra::ctl
