#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace kelvra::testing {

// A scratch folder that every user can enter, holding copies of files of the build. A test that
// runs a program as another user cannot rely on the build folder: a clone in root's home folder
// (mode 0700) or in any folder only its owner enters keeps every other user out of what is built
// there. The folder and its copies are readable, and the programs runnable, by all; the destructor
// removes them.
class AnyUserCopies {
 public:
  AnyUserCopies() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kelvra-any-user.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    folder_ = pattern;
    open_to_all(folder_);
  }
  ~AnyUserCopies() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  AnyUserCopies(const AnyUserCopies&) = delete;
  AnyUserCopies& operator=(const AnyUserCopies&) = delete;

  const std::filesystem::path& folder() const { return folder_; }

  // Copies a file, or a folder with everything in it, to `name` (a path relative to the scratch
  // folder; the file's own name by default) and gives the copy's path.
  std::filesystem::path copy(const std::filesystem::path& from,
                             const std::filesystem::path& name = {}) {
    const std::filesystem::path relative = name.empty() ? from.filename() : name;
    std::filesystem::path above = folder_;
    for (const std::filesystem::path& part : relative.parent_path()) {
      above /= part;
      if (std::filesystem::create_directory(above)) open_to_all(above);
    }
    const std::filesystem::path to = folder_ / relative;
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
    open_to_all(to);
    if (std::filesystem::is_directory(to)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(to)) {
        open_to_all(entry.path());
      }
    }
    return to;
  }

 private:
  // Read, and enter or run, for everyone; written by the owner alone.
  static void open_to_all(const std::filesystem::path& path) {
    using std::filesystem::perms;
    const bool runnable =
        std::filesystem::is_directory(path) ||
        (std::filesystem::status(path).permissions() & perms::owner_exec) != perms::none;
    std::filesystem::permissions(
        path, perms::owner_all | perms::group_read | perms::others_read |
                  (runnable ? perms::group_exec | perms::others_exec : perms::none));
  }

  std::filesystem::path folder_;
};

}  // namespace kelvra::testing
