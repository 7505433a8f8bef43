/*
 * Spawns a program, hands out its piped output line by line and collects its exit status. A failed
 * spawn leaves `pid_` at -1, which the waiting and the destructor test first. Both line readers
 * share one routine that buffers partial lines in the stream, and `wait` keeps the status it
 * collects, so later calls and the destructor don't touch a process already reaped.
 */
#include "bench/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace kelvra::bench {

namespace {

using Millis = std::chrono::milliseconds;

// The pointers lead into `texts`, which must outlive the list and stay unchanged; the closing null
// ends the array as exec expects.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (std::string& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& args,
                           const std::vector<std::string>& environment, bool keep_output,
                           bool keep_errors) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  serial::FileDescriptor child_ends[2];
  const auto keep = [&](Stream& stream, int target, serial::FileDescriptor& child_end) {
    int ends[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes on `target`
    // lacks the flag and survives. The parent's write end closes with `child_ends` when the
    // constructor returns, without which reading would never meet end of file.
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    stream.fd = serial::FileDescriptor(ends[0]);
    child_end = serial::FileDescriptor(ends[1]);
    posix_spawn_file_actions_adddup2(&actions, ends[1], target);
  };
  if (keep_output) keep(output_, STDOUT_FILENO, child_ends[0]);
  if (keep_errors) keep(errors_, STDERR_FILENO, child_ends[1]);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> arg_texts = args;
  std::vector<std::string> environment_texts = environment;
  const std::vector<char*> argv = pointers(arg_texts);
  const std::vector<char*> envp = pointers(environment_texts);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  if (!started() || status_) return;
  ::kill(pid_, SIGTERM);
  if (!wait(Millis{2000})) {
    ::kill(pid_, SIGKILL);
    wait(Millis{2000});
  }
}

std::optional<int> ChildProcess::wait(Millis timeout) {
  // A process can be reaped only once, so a known status is returned again without another
  // waitpid.
  if (status_ || !started()) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_ || (done < 0 && errno != EINTR)) {
      // A death by signal is given as the shell does: SIGTERM, 15, becomes 143.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    // Tested after waitpid, so even a zero timeout looks once.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(Millis{5});
  }
}

std::optional<std::string> ChildProcess::output_line(Millis timeout) {
  return next_line(output_, timeout);
}

std::optional<std::string> ChildProcess::error_line(Millis timeout) {
  return next_line(errors_, timeout);
}

std::optional<std::string> ChildProcess::next_line(Stream& stream, Millis timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Buffered text comes first, since one read may bring several lines: from "a\nb" this returns
    // "a" and keeps "b" for the next call.
    const std::size_t end = stream.pending.find('\n');
    if (end != std::string::npos) {
      std::string line = stream.pending.substr(0, end);
      stream.pending.erase(0, end + 1);
      return line;
    }
    if (!stream.fd) return std::nullopt;
    const auto left =
        std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd ready{.fd = stream.fd.get(), .events = POLLIN, .revents = 0};
    // A timeout or a signal goes round again, where the time left is measured anew.
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(stream.fd.get(), buffer, sizeof buffer);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      // At end of file or an error the stream is closed, so the next pass returns nothing; an
      // unfinished last line stays in `pending`.
      stream.fd = serial::FileDescriptor();
      continue;
    }
    stream.pending.append(buffer, static_cast<std::size_t>(got));
  }
}

std::vector<std::string> environment_without(const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    bool dropped = false;
    // The "=" makes the whole name match: PATH drops "PATH=/bin" but not "PATHS=x".
    for (const std::string& name : names) dropped = dropped || text.rfind(name + "=", 0) == 0;
    if (!dropped) kept.push_back(text);
  }
  return kept;
}

std::optional<int> run(const std::vector<std::string>& args, Millis timeout) {
  ChildProcess child(args, environment_without({}), true, false);
  if (!child.started()) return std::nullopt;
  return child.wait(timeout);
}

}  // namespace kelvra::bench
