#include "tests/ctl/ctl_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "tests/support/any_user_copies.hpp"

extern char** environ;

namespace kelvra::ctl::testing {

namespace {

// Nobody may be kept out of the build folder (a clone in root's home folder is). setpriv still
// reaches the program there, as it starts it with root's capabilities in force, but the program
// then runs as nobody alone, so it is run as a copy, from a folder nobody can enter, made once for
// the test program.
struct AnyUserCtl {
  kelvra::testing::AnyUserCopies copies;
  std::string program = copies.copy(KELVRA_CTL_PROGRAM).string();
};

const AnyUserCtl& any_user_ctl() {
  static const AnyUserCtl copy;
  return copy;
}

// Both variables are dropped from the inherited environment, so the settings of whoever runs the
// tests cannot change a result. A test that wants one passes it in `extra`.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    if (text.rfind("KELVRA_PORT=", 0) == 0 || text.rfind("KELVRA_CTL_SYSTEM_ROOT=", 0) == 0) {
      continue;
    }
    entries.push_back(text);
  }
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

// The pointers borrow the characters of `texts`, which must outlive them unchanged. The closing
// null marks the end of the list for the spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (std::string& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

}  // namespace

CtlProcess::CtlProcess(const std::vector<std::string>& args,
                       const std::vector<std::string>& environment, Wiring wiring,
                       const std::string& input_file) {
  int output[2];
  int errors[2];
  if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(errors, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input_file.c_str(), O_RDONLY, 0);
  int reader_gone[2] = {-1, -1};
  switch (wiring.output) {
    case OutputEnd::Pipe:
      posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
      break;
    case OutputEnd::Full:
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
      break;
    case OutputEnd::Closed:
      posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
      break;
    case OutputEnd::ReaderGone:
      if (::pipe2(reader_gone, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
      }
      ::close(reader_gone[0]);
      posix_spawn_file_actions_adddup2(&actions, reader_gone[1], STDOUT_FILENO);
      break;
  }
  posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
  // A shell that ignores SIGPIPE hands the ignoring on to the program it becomes.
  std::vector<std::string> argv_text;
  std::string program = KELVRA_CTL_PROGRAM;
  if (wiring.as_nobody) {
    const AnyUserCtl& copy = any_user_ctl();
    argv_text = {"/usr/bin/setpriv",
                 "--reuid=nobody",
                 "--regid=nogroup",
                 "--clear-groups",
                 "/usr/bin/env",
                 "-C",
                 copy.copies.folder().string()};
    program = copy.program;
  }
  if (wiring.sigpipe_ignored) {
    argv_text.insert(argv_text.end(), {"/bin/sh", "-c", "trap '' PIPE; exec \"$0\" \"$@\""});
  }
  argv_text.push_back(program);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<std::string> env_text = child_environment(environment);
  const std::vector<char*> argv = pointers(argv_text);
  const std::vector<char*> envp = pointers(env_text);
  const int error =
      ::posix_spawn(&pid_, argv_text.front().c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (reader_gone[1] >= 0) ::close(reader_gone[1]);
  ::close(output[1]);
  ::close(errors[1]);
  output_fd_ = output[0];
  errors_fd_ = errors[0];
  ::fcntl(output_fd_, F_SETFL, O_NONBLOCK);
  ::fcntl(errors_fd_, F_SETFL, O_NONBLOCK);
  if (error != 0) throw std::system_error(error, std::generic_category(), "posix_spawn");
}

CtlProcess::~CtlProcess() {
  if (!exit_status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (output_fd_ >= 0) ::close(output_fd_);
  if (errors_fd_ >= 0) ::close(errors_fd_);
}

// Waits up to `timeout` for either pipe, then empties both. They are non-blocking, so read returns
// -1 once nothing is left and 0 at the end of file. A descriptor of -1 is skipped by poll.
void CtlProcess::collect(Millis timeout) {
  std::array<pollfd, 2> entries{{{output_fd_, POLLIN, 0}, {errors_fd_, POLLIN, 0}}};
  if (::poll(entries.data(), entries.size(), static_cast<int>(timeout.count())) <= 0) return;
  std::array<char, 4096> buffer;
  for (const auto& [fd, text] :
       {std::pair{output_fd_, &output_}, std::pair{errors_fd_, &errors_}}) {
    for (;;) {
      const ssize_t count = ::read(fd, buffer.data(), buffer.size());
      if (count <= 0) break;
      text->append(buffer.data(), static_cast<std::size_t>(count));
    }
  }
}

// output_given_ marks where the first line not yet handed out begins. An unfinished line stays in
// output_ for a later call.
std::optional<std::string> CtlProcess::output_line(Millis timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::size_t newline = output_.find('\n', output_given_);
    if (newline != std::string::npos) {
      std::string line = output_.substr(output_given_, newline - output_given_);
      output_given_ = newline + 1;
      return line;
    }
    const auto left =
        std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    if (left <= Millis::zero()) return std::nullopt;
    collect(std::min(left, Millis{50}));
  }
}

void CtlProcess::close_output() {
  if (output_fd_ >= 0) ::close(output_fd_);
  output_fd_ = -1;
}

// Once the child has been reaped, its number may belong to another process.
void CtlProcess::signal(int number) {
  if (!exit_status_) ::kill(pid_, number);
}

// A death by signal becomes 128 plus its number, as in a shell: SIGPIPE, 13, gives 141. Later
// calls return the stored status.
std::optional<int> CtlProcess::wait_exit(Millis timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exit_status_) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    collect(Millis{5});
  }
  // Whatever is still in the pipes once it has ended.
  collect(Millis{0});
  return exit_status_;
}

CtlResult run_ctl(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                  Wiring wiring, const std::string& input_file) {
  CtlProcess process(args, environment, wiring, input_file);
  CtlResult result;
  result.status = process.wait_exit(Millis{20000}).value_or(-1);
  result.output = process.output();
  result.errors = process.errors();
  return result;
}

}  // namespace kelvra::ctl::testing
