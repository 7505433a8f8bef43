#include "tests/support/sim_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace kelvra::sim::testing {
namespace {

std::array<int, 2> make_pipe() {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }
  return ends;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool wait_readable(int fd, Millis timeout) {
  pollfd entry{fd, POLLIN, 0};
  int result = 0;
  do {
    result = ::poll(&entry, 1, static_cast<int>(timeout.count()));
  } while (result < 0 && errno == EINTR);
  return result > 0;
}

}  // namespace

SimProcess::SimProcess(const std::vector<std::string>& args) {
  const auto input = make_pipe();
  const auto output = make_pipe();
  const auto errors = make_pipe();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);

  std::vector<std::string> argv_text{KELVRA_MODULE_SIM};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const int error = posix_spawn(&pid_, KELVRA_MODULE_SIM, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  ::close(errors[1]);
  input_ = input[1];
  output_ = output[0];
  errors_ = errors[0];
  if (error != 0) {
    close_input();
    close_fd(output_);
    close_fd(errors_);
    throw std::system_error(error, std::generic_category(), "posix_spawn " KELVRA_MODULE_SIM);
  }
  // The glibc wrapper of this era is declared without C linkage, so the call is made directly.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  ::fcntl(errors_, F_SETFL, O_NONBLOCK);
}

SimProcess::~SimProcess() {
  if (!exit_status_) {
    signal(SIGTERM);
    if (!wait_exit(Millis{1000})) {
      signal(SIGKILL);
      wait_exit(Millis{5000});
    }
  }
  close_input();
  close_fd(output_);
  close_fd(errors_);
  close_fd(pidfd_);
}

std::optional<std::string> SimProcess::read_line(Millis timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const auto newline = pending_output_.find('\n'); newline != std::string::npos) {
      std::string line = pending_output_.substr(0, newline);
      pending_output_.erase(0, newline + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    if (left <= Millis::zero() || !wait_readable(output_, left)) return std::nullopt;
    std::array<char, 256> buffer;
    const ssize_t count = ::read(output_, buffer.data(), buffer.size());
    if (count <= 0) return std::nullopt;
    pending_output_.append(buffer.data(), static_cast<std::size_t>(count));
  }
}

void SimProcess::write_input(std::string_view text) {
  while (!text.empty()) {
    const ssize_t count = ::write(input_, text.data(), text.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "write to the simulator");
    }
    text.remove_prefix(static_cast<std::size_t>(count));
  }
}

void SimProcess::close_input() {
  close_fd(input_);
}

void SimProcess::signal(int number) {
  if (!exit_status_) ::kill(pid_, number);
}

std::optional<int> SimProcess::wait_exit(Millis timeout) {
  if (exit_status_) return exit_status_;
  if (pidfd_ >= 0 && !wait_readable(pidfd_, timeout)) return std::nullopt;
  int status = 0;
  if (::waitpid(pid_, &status, pidfd_ >= 0 ? 0 : WNOHANG) != pid_) return std::nullopt;
  exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exit_status_;
}

std::string SimProcess::error_text() {
  read_errors();
  return error_text_;
}

std::optional<std::string> SimProcess::read_error_line(Millis timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const bool open = read_errors();
    if (const auto newline = error_text_.find('\n', error_lines_given_);
        newline != std::string::npos) {
      std::string line = error_text_.substr(error_lines_given_, newline - error_lines_given_);
      error_lines_given_ = newline + 1;
      return line;
    }
    const auto left =
        std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    if (!open || left <= Millis::zero() || !wait_readable(errors_, left)) return std::nullopt;
  }
}

bool SimProcess::read_errors() {
  std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t count = ::read(errors_, buffer.data(), buffer.size());
    if (count == 0) return false;
    if (count < 0) return errno == EAGAIN || errno == EINTR;
    error_text_.append(buffer.data(), static_cast<std::size_t>(count));
  }
}

}  // namespace kelvra::sim::testing
