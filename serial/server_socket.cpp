#include "serial/server_socket.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "serial/server_lock.hpp"
#include "serial/unix_port.hpp"

namespace kelvra::serial {

std::string server_run_dir() {
  const char* folder = std::getenv("KELVRA_RUN_DIR");
  if (folder != nullptr && *folder != '\0') return folder;
  return "/run/kelvra";
}

std::string default_server_socket(std::string_view port_name) {
  const std::size_t slash = port_name.find_last_of('/');
  const std::string_view last = slash == port_name.npos ? port_name : port_name.substr(slash + 1);
  return server_run_dir() + "/" + std::string(last) + ".sock";
}

std::string control_socket_for(std::string_view frame_socket) {
  constexpr std::string_view kFrameSuffix = ".sock";
  if (frame_socket.size() > kFrameSuffix.size() && frame_socket.ends_with(kFrameSuffix)) {
    frame_socket.remove_suffix(kFrameSuffix.size());
  }
  return std::string(frame_socket) + ".control";
}

std::string served_name(const std::string& port_name) {
  if (is_unix_name(port_name)) return port_name;
  const std::string socket = default_server_socket(port_name);
  struct stat found {};
  if (::stat(socket.c_str(), &found) != 0 || !S_ISSOCK(found.st_mode)) return port_name;
  // A socket that no server holds was left by one that has ended: the port is free.
  if (!server_holds(socket)) return port_name;
  return std::string(kUnixPrefix) + socket;
}

}  // namespace kelvra::serial
