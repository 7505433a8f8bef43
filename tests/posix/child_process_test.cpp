#include "posix/child_process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace kelvra::posix {
namespace {

using namespace std::chrono_literals;

TEST(ChildProcess, RunsTheProgramFoundInPathAndGivesItsOutputAndStatus) {
  ChildProcess child({"sh", "-c", "echo out; echo err >&2; exit 3"}, {});
  ASSERT_TRUE(child.started()) << child.start_error().message();
  EXPECT_EQ(child.output_line(5s), "out");
  EXPECT_EQ(child.error_line(5s), "err");
  EXPECT_EQ(child.wait(5s), 3);
}

TEST(ChildProcess, AProgramThatCannotBeStartedSaysWhy) {
  ChildProcess missing({"kelvra-no-such-program"}, {});
  EXPECT_FALSE(missing.started());
  EXPECT_EQ(missing.start_error(), std::errc::no_such_file_or_directory);
  ChildProcess not_executable({"/dev/null"}, {});
  EXPECT_FALSE(not_executable.started());
  EXPECT_EQ(not_executable.start_error(), std::errc::permission_denied);
  ChildProcess nothing({}, {});
  EXPECT_FALSE(nothing.started());
}

// A process that starts a child and is then killed, as a test that crashes or times out is: the
// child must not run on. This test takes the orphan in (a subreaper) to see how it ended.
TEST(ChildProcess, EndsWhenTheProcessThatStartedItIsKilled) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const pid_t starter = ::fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    ChildProcess sleeper({"sleep", "60"}, {.keep_output = false, .keep_errors = false});
    const pid_t pid = sleeper.pid();
    if (::write(ends[1], &pid, sizeof pid) != sizeof pid) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ::close(ends[1]);
  pid_t sleeper = -1;
  ASSERT_EQ(::read(ends[0], &sleeper, sizeof sleeper), static_cast<ssize_t>(sizeof sleeper));
  ::close(ends[0]);
  ASSERT_GT(sleeper, 0);

  ::kill(starter, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(starter, &status, 0), starter);
  // The orphan comes to this process; without the kernel's signal it would sleep its 60 s.
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  pid_t ended = 0;
  while (ended == 0 && std::chrono::steady_clock::now() < give_up) {
    ended = ::waitpid(sleeper, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(10ms);
  }
  if (ended != sleeper) {
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, &status, 0);
    FAIL() << "the child outlived the process that started it";
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace kelvra::posix
