#include "posix/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "posix/error.hpp"
#include "posix/wait_fd.hpp"

extern char** environ;

namespace kelvra::posix {
namespace {

using Clock = std::chrono::steady_clock;

// The list points into `texts`, which must outlive it unchanged. The closing null is how the spawn
// call finds the end of argv and envp.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (std::string& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

// True when `fd` has something to read, or its end, before `deadline`.
bool readable_by(int fd, Clock::time_point deadline) {
  std::error_code ignored;
  return wait_fd(fd, POLLIN, deadline, ignored) != 0;
}

// The file `execve` is to run: `name` itself when it holds a '/', else the first executable of that
// name in the directories of PATH, as the shell finds it.
std::string program_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view directories = path != nullptr && *path != '\0' ? path : "/usr/bin:/bin";
  for (;;) {
    const std::size_t colon = directories.find(':');
    const std::string_view directory = directories.substr(0, colon);
    const std::string candidate =
        (directory.empty() ? std::string(".") : std::string(directory)) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return name;
    directories.remove_prefix(colon + 1);
  }
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& args, const Options& options)
    : grace_(options.grace) {
  if (args.empty()) {
    start_error_ = std::make_error_code(std::errc::invalid_argument);
    return;
  }
  std::array<FileDescriptor, 3> child_ends;
  // Our end stays here; the child's end goes onto `target` in the child and is closed here after.
  const auto pipe_to = [&](FileDescriptor& ours, int target, bool child_reads) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    ours = FileDescriptor(child_reads ? ends[1] : ends[0]);
    child_ends[static_cast<std::size_t>(target)] = FileDescriptor(child_reads ? ends[0] : ends[1]);
    return true;
  };
  bool piped = true;
  if (options.pipe_input) piped = pipe_to(input_, STDIN_FILENO, true);
  if (options.keep_output) piped = piped && pipe_to(output_, STDOUT_FILENO, false);
  if (options.keep_errors) piped = piped && pipe_to(errors_, STDERR_FILENO, false);
  int report_ends[2];
  if (!piped || ::pipe2(report_ends, O_CLOEXEC) != 0) {
    start_error_ = last_errno();
    return;
  }
  FileDescriptor report_read(report_ends[0]);
  FileDescriptor report_write(report_ends[1]);

  // Everything the child needs is made before the fork: between the fork and the exec it may make
  // only async-signal-safe calls.
  std::vector<std::string> arg_texts = args;
  std::vector<std::string> environment_texts;
  if (options.environment) environment_texts = *options.environment;
  const std::vector<char*> argv = pointers(arg_texts);
  const std::vector<char*> envp = pointers(environment_texts);
  const std::string program = program_path(args[0]);
  char* const* const child_environment = options.environment ? envp.data() : environ;
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid < 0) {
    start_error_ = last_errno();
    return;
  }
  if (pid == 0) {
    // The child ends with this process however it ends, a crash or SIGKILL included, so that a
    // test that dies leaves no simulator or server behind holding a pseudo-terminal or a socket.
    // A parent gone before the request took effect is caught by the check after it.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
    int error = 0;
    const auto onto = [&error](int fd, int target) {
      if (error == 0 && ::dup2(fd, target) < 0) error = errno;
    };
    if (child_ends[STDIN_FILENO]) {
      onto(child_ends[STDIN_FILENO].get(), STDIN_FILENO);
    } else {
      const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (null < 0) error = errno;
      onto(null, STDIN_FILENO);
    }
    if (child_ends[STDOUT_FILENO]) onto(child_ends[STDOUT_FILENO].get(), STDOUT_FILENO);
    if (child_ends[STDERR_FILENO]) onto(child_ends[STDERR_FILENO].get(), STDERR_FILENO);
    if (error == 0) {
      ::execve(program.c_str(), argv.data(), child_environment);
      error = errno;
    }
    [[maybe_unused]] const ssize_t reported = ::write(report_write.get(), &error, sizeof error);
    ::_exit(127);
  }

  // The report pipe closes at the exec; an error number on it means the program never ran.
  report_write = FileDescriptor();
  int error = 0;
  ssize_t count;
  do {
    count = ::read(report_read.get(), &error, sizeof error);
  } while (count < 0 && errno == EINTR);
  if (count == static_cast<ssize_t>(sizeof error)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    start_error_ = {error, std::generic_category()};
    return;
  }
  pid_ = pid;
  // The glibc wrapper of this era is declared without C linkage, so the call is made directly.
  pidfd_ = FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
  if (errors_) ::fcntl(errors_.get(), F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
  if (!started() || exit_status_) return;
  signal(SIGTERM);
  if (!wait(grace_)) {
    signal(SIGKILL);
    // This second wait reaps the killed child, so that it does not stay behind as a zombie.
    wait(Millis{5000});
  }
}

std::optional<std::string> ChildProcess::output_line(Millis timeout) {
  // Fixed once for the whole call, so pieces of a line that trickle in do not extend the timeout.
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // The buffer comes first, as one read may bring several lines: "a\nb\n" gives "a" now and
    // leaves "b\n" for the next call.
    if (const auto newline = pending_output_.find('\n'); newline != std::string::npos) {
      std::string line = pending_output_.substr(0, newline);
      pending_output_.erase(0, newline + 1);
      return line;
    }
    if (!output_ || !readable_by(output_.get(), deadline)) return std::nullopt;
    std::array<char, 4096> buffer;
    const ssize_t count = ::read(output_.get(), buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      // On the next round the missing descriptor makes the call return nothing instead of reading
      // again.
      output_ = FileDescriptor();
      continue;
    }
    pending_output_.append(buffer.data(), static_cast<std::size_t>(count));
  }
}

std::optional<std::string> ChildProcess::error_line(Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Reading before the search finds lines that came just before the end. An ended stream always
    // polls as ready, so `open` is what stops the loop then.
    const bool open = read_errors();
    if (const auto newline = error_text_.find('\n', error_lines_given_);
        newline != std::string::npos) {
      // With "ab\ncd\n" the first call gives "ab" and moves the offset to 3; the next searches
      // from there, gives "cd" and moves it to 6.
      std::string line = error_text_.substr(error_lines_given_, newline - error_lines_given_);
      error_lines_given_ = newline + 1;
      return line;
    }
    if (!open || !readable_by(errors_.get(), deadline)) return std::nullopt;
  }
}

std::string ChildProcess::error_text() {
  read_errors();
  return error_text_;
}

bool ChildProcess::read_errors() {
  if (!errors_) return false;
  std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t count = ::read(errors_.get(), buffer.data(), buffer.size());
    if (count == 0) return false;
    // EAGAIN means drained for now; an interrupted read also counts as open, and a later call
    // picks up the rest.
    if (count < 0) return errno == EAGAIN || errno == EINTR;
    error_text_.append(buffer.data(), static_cast<std::size_t>(count));
  }
}

void ChildProcess::write_input(std::string_view text) {
  while (!text.empty()) {
    const ssize_t count = ::write(input_.get(), text.data(), text.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(last_errno(), "write to a child's input");
    }
    // A write may take only part of the text; the loop goes on with the remainder.
    text.remove_prefix(static_cast<std::size_t>(count));
  }
}

void ChildProcess::signal(int number) {
  // kill() with a pid of -1 would signal every process it may reach, and a reaped pid may already
  // belong to another process; the two tests rule these out.
  if (started() && !exit_status_) ::kill(pid_, number);
}

std::optional<int> ChildProcess::wait(Millis timeout) {
  if (exit_status_ || !started()) return exit_status_;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    // Looked at before the deadline is, so a zero timeout still notices a child that has ended.
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A child ended by SIGKILL, number 9, gives 137.
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_status_;
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return std::nullopt;
    // Without a process descriptor (an old kernel) the end is looked for every few milliseconds.
    if (pidfd_) {
      // A process descriptor becomes readable when the process ends. The result is not needed,
      // since the next waitpid decides.
      readable_by(pidfd_.get(), deadline);
    } else {
      std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, Millis{5}));
    }
  }
}

std::vector<std::string> environment_without(const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    bool dropped = false;
    // The "=" makes the whole name match: "PATH" drops "PATH=/bin" but keeps "PATHS=x".
    for (const std::string& name : names) dropped = dropped || text.rfind(name + "=", 0) == 0;
    if (!dropped) kept.push_back(text);
  }
  return kept;
}

}  // namespace kelvra::posix
