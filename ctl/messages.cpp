#include "ctl/messages.hpp"

#include <cerrno>

namespace kelvra::ctl {

void say(std::ostream& err, std::string_view message) {
  err << "kelvra-ctl: " << message << '\n' << std::flush;
}

bool Results::print(std::string_view text) {
  if (failed()) return false;
  errno = 0;
  out_ << text << std::flush;
  if (out_) return true;
  // The standard output stream writes through the C library, which leaves the reason of the
  // failed write in errno; any other stream has none to give.
  error_ = errno != 0 ? std::error_code(errno, std::generic_category())
                      : std::make_error_code(std::errc::io_error);
  return false;
}

}  // namespace kelvra::ctl
