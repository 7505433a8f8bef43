#pragma once

#include <filesystem>
#include <string_view>

namespace kelvra::posix {

// A fresh folder under the system's temporary folder, removed with everything in it when this
// goes. Throws std::system_error when it cannot be made.
class ScratchFolder {
 public:
  // The folder's name starts with `prefix`, followed by six random characters.
  explicit ScratchFolder(std::string_view prefix = "kelvra-");
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace kelvra::posix
