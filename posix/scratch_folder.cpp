/*
 * Makes a uniquely named folder on construction and deletes its whole tree on destruction.
 */
#include "posix/scratch_folder.hpp"

#include <stdlib.h>

#include <string>
#include <system_error>

#include "posix/error.hpp"

namespace kelvra::posix {

ScratchFolder::ScratchFolder(std::string_view prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
  // mkdtemp replaces the six X's in place, so `pattern` then holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(last_errno(), "cannot make a folder " + pattern);
  }
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing from the destructor.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace kelvra::posix
