#include "server/run_folder.hpp"

#include <filesystem>
#include <system_error>

namespace kelvra::server {

namespace fs = std::filesystem;

std::string make_run_folder(const std::string& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (!error && fs::is_directory(folder, error)) return {};
  if (!error) error = std::make_error_code(std::errc::not_a_directory);
  return "cannot make the socket's folder " + folder + ": " + error.message() +
         "; listen elsewhere with --socket PATH, or set KELVRA_RUN_DIR to a folder this user may "
         "write";
}

}  // namespace kelvra::server
