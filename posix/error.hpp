#pragma once

#include <cerrno>
#include <system_error>

namespace kelvra::posix {

// Every helper here that fails gives the system's reason as a std::error_code in the generic
// category, through its result or an error_code& it is handed. Those that have no result to carry
// it (a constructor, a helper whose callers cannot go on without what it makes) throw it as a
// std::system_error instead; none leaves the reason in errno alone.

// errno as a code, taken at once, before another call can change it.
inline std::error_code last_errno() {
  return {errno, std::generic_category()};
}

}  // namespace kelvra::posix
