#include "server/kept_outputs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <system_error>

#include "posix/file_descriptor.hpp"
#include "protocol/crc.hpp"

namespace kelvra::server {

namespace {

constexpr std::string_view kHead = "kelvra-outputs ";
constexpr std::size_t kDigitsEnd = kHead.size() + kPoints;

std::uint16_t check_of(std::string_view text) {
  return crc16_umts(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string errno_text() {
  return std::generic_category().message(errno);
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string env_or(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

}  // namespace

std::string kept_outputs_text(const PackedBits& outputs) {
  std::string text(kHead);
  for (int n = 1; n <= kPoints; ++n) text += packed_bit(outputs, n) ? '1' : '0';
  char check[8];
  std::snprintf(check, sizeof check, " %04x\n", check_of(text));
  return text + check;
}

std::optional<PackedBits> parse_kept_outputs(std::string_view text) {
  if (text.size() != kDigitsEnd + 6 || !text.starts_with(kHead) || text[kDigitsEnd] != ' ' ||
      text.back() != '\n') {
    return std::nullopt;
  }
  PackedBits outputs{};
  for (int n = 1; n <= kPoints; ++n) {
    const char digit = text[kHead.size() + static_cast<std::size_t>(n - 1)];
    if (digit != '0' && digit != '1') return std::nullopt;
    set_packed_bit(outputs, n, digit == '1');
  }
  if (text != kept_outputs_text(outputs)) return std::nullopt;
  return outputs;
}

KeptRead read_kept_outputs(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {std::nullopt, "cannot read " + path + ": " + errno_text()};
  std::string text;
  // A state is one short line: a longer file is no state, whatever else it holds.
  text.resize(256);
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (file.bad()) return {std::nullopt, "cannot read " + path + ": " + errno_text()};
  const std::optional<PackedBits> outputs = parse_kept_outputs(text);
  if (!outputs) return {std::nullopt, path + " holds no whole state (empty, cut short or damaged)"};
  return {outputs, {}};
}

bool write_kept_outputs(const std::string& path, const PackedBits& outputs, std::string& failure) {
  const std::string temporary = path + ".new";
  const std::string text = kept_outputs_text(outputs);
  {
    const posix::FileDescriptor file(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!file) {
      failure = "cannot write " + temporary + ": " + errno_text();
      return false;
    }
    if (::write(file.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::fsync(file.get()) != 0) {
      failure = "cannot write " + temporary + ": " + errno_text();
      ::unlink(temporary.c_str());
      return false;
    }
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    failure = "cannot rename " + temporary + " to " + path + ": " + errno_text();
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename is on the disk only once the folder is.
  const posix::FileDescriptor folder(
      ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) ::fsync(folder.get());
  return true;
}

std::string state_folder() {
  return env_or("STATE_DIRECTORY", env_or("KELVRA_STATE_DIR", "/var/lib/kelvra"));
}

std::string default_state_file(std::string_view port_name) {
  const std::size_t slash = port_name.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? port_name : port_name.substr(slash + 1);
  return state_folder() + "/" + std::string(name) + ".state";
}

}  // namespace kelvra::server
