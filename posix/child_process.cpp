/*
 * Starts a program with posix_spawnp, then exchanges text with it through pipes under deadlines.
 * The constructor leaves either a pid or a start error. Once wait() has reaped the child,
 * exit_status_ is set, and from then on signal() and wait() no longer touch the pid. Output lines
 * are cut out of their buffer as they are given, while error text accumulates and an offset marks
 * how far it has been handed out.
 */
#include "posix/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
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

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& args, const Options& options)
    : grace_(options.grace) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These close when the constructor returns. A write end left open here would keep the child's
  // output from ever reaching its end.
  std::array<FileDescriptor, 3> child_ends;
  // Our end stays here; the child's end goes onto `target` in the child and is closed here after.
  const auto pipe_to = [&](FileDescriptor& ours, int target, bool child_reads) {
    int ends[2];
    // O_CLOEXEC keeps our ends out of this child and of others started later; the copy made by
    // dup2 does not carry the flag.
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    ours = FileDescriptor(child_reads ? ends[1] : ends[0]);
    FileDescriptor& theirs = child_ends[static_cast<std::size_t>(target)];
    theirs = FileDescriptor(child_reads ? ends[0] : ends[1]);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), target);
    return true;
  };
  bool piped = true;
  if (options.pipe_input) {
    piped = pipe_to(input_, STDIN_FILENO, true);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (options.keep_output) piped = piped && pipe_to(output_, STDOUT_FILENO, false);
  if (options.keep_errors) piped = piped && pipe_to(errors_, STDERR_FILENO, false);

  std::vector<std::string> arg_texts = args;
  std::vector<std::string> environment_texts;
  if (options.environment) environment_texts = *options.environment;
  const std::vector<char*> argv = pointers(arg_texts);
  const std::vector<char*> envp = pointers(environment_texts);
  int error = piped ? 0 : errno;
  pid_t pid = -1;
  // posix_spawnp returns its error number rather than leaving it in errno. An empty `args` would
  // make argv[0] null, so it gets EINVAL without a spawn.
  if (error == 0 && !args.empty()) {
    error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(),
                           options.environment ? envp.data() : environ);
  } else if (args.empty()) {
    error = EINVAL;
  }
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    start_error_ = {error, std::generic_category()};
    return;
  }
  pid_ = pid;
  // The glibc wrapper of this era is declared without C linkage, so the call is made directly.
  pidfd_ = FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
  // read_errors() reads until nothing is left, which would block without this flag. The output
  // pipe can stay blocking, since output_line() reads once after each successful wait.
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
