#include "tests/support/ser2net_process.hpp"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "posix/file_descriptor.hpp"

namespace kelvra::testing {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kSer2net = "/usr/sbin/ser2net";
constexpr int kAttempts = 3;  // a free port can be taken by someone else before ser2net binds it
// Applies to a single attempt, not to all of them together.
constexpr std::chrono::milliseconds kStartWait{5000};

fs::path make_scratch_folder() {
  // mkdtemp writes the final name over the X's, so the pattern must be a string of our own, and it
  // then holds the folder's path.
  std::string pattern = (fs::temp_directory_path() / "kelvra-ser2net-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  return pattern;
}

// Rows of /proc/net/tcp and tcp6: "sl local_address rem_address st ...", the local address as
// HEX_ADDRESS:HEX_PORT and the state 0A for LISTEN.
bool listed_as_listening(const char* table, std::uint16_t port) {
  std::ifstream rows(table);
  std::string row;
  // The first row holds the column headings.
  std::getline(rows, row);
  while (std::getline(rows, row)) {
    std::istringstream fields(row);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    const std::size_t colon = local.rfind(':');
    if (colon == std::string::npos || state != "0A") continue;
    // The port is hexadecimal: "0100007F:1F90" gives 1F90, which is 8080.
    if (std::stoul(local.substr(colon + 1), nullptr, 16) == port) return true;
  }
  return false;
}

}  // namespace

std::uint16_t free_loopback_port() {
  const posix::FileDescriptor probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in the address is still 0, which makes the kernel choose a free one; getsockname then
  // tells which. The probe closes on return, and from then on another process may take the port.
  if (!probe || ::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::system_error(errno, std::generic_category(), "no free loopback port");
  }
  return ntohs(address.sin_port);
}

bool listening_on_loopback(std::uint16_t port) {
  return listed_as_listening("/proc/net/tcp", port) || listed_as_listening("/proc/net/tcp6", port);
}

Ser2netProcess::Ser2netProcess(const std::string& device, const std::string& line)
    : folder_(make_scratch_folder()) {
  for (int attempt = 0; attempt < kAttempts && !ready_; ++attempt) ready_ = start(device, line);
}

Ser2netProcess::~Ser2netProcess() {
  // The process ends first, so that it no longer writes into the folder being removed. The error
  // code overload keeps a failed removal from throwing out of the destructor.
  stop();
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

std::string Ser2netProcess::port_name() const {
  return "tcp://127.0.0.1:" + std::to_string(port_);
}

std::string Ser2netProcess::configuration() const {
  std::ifstream file(folder_ / "ser2net.yaml");
  return {std::istreambuf_iterator<char>(file), {}};
}

std::string Ser2netProcess::log() const {
  std::ifstream file(folder_ / "ser2net.log");
  return {std::istreambuf_iterator<char>(file), {}};
}

// Raw TCP, the device's line as given, "local": no modem control lines, which a pseudo-terminal
// lacks. Nagle's wait is off on its side too, so that a reply is not held back behind the
// acknowledgement of its first bytes.
bool Ser2netProcess::start(const std::string& device, const std::string& line) {
  std::error_code resolve_error;
  const fs::path real_device = fs::canonical(device, resolve_error);
  port_ = free_loopback_port();
  {
    std::ofstream yaml(folder_ / "ser2net.yaml");
    yaml << "connection: &module\n"
         << "  accepter: tcp(nodelay),127.0.0.1," << port_ << "\n"
         << "  enable: on\n"
         << "  connector: serialdev," << (resolve_error ? fs::path(device) : real_device).string()
         << "," << line << ",local\n";
  }

  const std::string config = (folder_ / "ser2net.yaml").string();
  const std::string log = (folder_ / "ser2net.log").string();
  // The shell only points ser2net's output at the log and becomes ser2net.
  process_ = std::make_unique<posix::ChildProcess>(
      std::vector<std::string>{"/bin/sh", "-c", "exec \"$@\" >>\"$0\" 2>&1", log, kSer2net, "-n",
                               "-d", "-c", config},
      posix::ChildProcess::Options{.keep_output = false, .keep_errors = false});
  if (!process_->started()) {
    process_.reset();
    return false;
  }

  const Clock::time_point deadline = Clock::now() + kStartWait;
  while (Clock::now() < deadline) {
    if (listening_on_loopback(port_)) return true;
    if (process_->wait(std::chrono::milliseconds{10})) return false;
  }
  stop();
  return false;
}

bool Ser2netProcess::stop(std::chrono::milliseconds timeout) {
  if (!process_) return true;
  process_->signal(SIGTERM);
  bool ended = process_->wait(timeout).has_value();
  if (!ended) {
    process_->signal(SIGKILL);
    ended = process_->wait(std::chrono::milliseconds{5000}).has_value();
  }
  process_.reset();
  return ended;
}

}  // namespace kelvra::testing
