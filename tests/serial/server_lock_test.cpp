// The lock beside a server's socket: held for the server's life, let go however the server ends,
// and looked at by clients without ever being taken from a server that starts.
#include "serial/server_lock.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "posix/scratch_folder.hpp"

namespace kelvra::serial {
namespace {

// A process of its own that takes the lock of `socket_path`, says whether it could, and holds it
// until it is killed.
class LockingProcess {
 public:
  explicit LockingProcess(const std::string& socket_path) {
    int said[2];
    if (::pipe(said) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(said[0]);
      ServerLock lock;
      std::error_code error;
      const char taken = lock.take(socket_path, error) ? 'y' : 'n';
      if (::write(said[1], &taken, 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(said[1]);
    char taken = 'n';
    taken_ = pid_ > 0 && ::read(said[0], &taken, 1) == 1 && taken == 'y';
    ::close(said[0]);
  }
  LockingProcess(const LockingProcess&) = delete;
  LockingProcess& operator=(const LockingProcess&) = delete;
  ~LockingProcess() { kill(); }

  bool taken() const { return taken_; }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool taken_ = false;
};

TEST(ServerLock, HeldForTheServersLifeAndLetGoWhenItIsKilled) {
  const posix::ScratchFolder folder("kelvra-lock-");
  const std::string socket = (folder / "COM6.sock").string();
  EXPECT_FALSE(server_holds(socket)) << "no lock file: no server";

  LockingProcess server(socket);
  ASSERT_TRUE(server.taken());
  EXPECT_TRUE(std::filesystem::exists(server_lock_path(socket)));
  EXPECT_TRUE(server_holds(socket));
  // Looking again and again takes nothing from it; a second server is refused.
  EXPECT_TRUE(server_holds(socket));
  ServerLock second;
  std::error_code error;
  EXPECT_FALSE(second.take(socket, error));
  EXPECT_EQ(error, std::errc::operation_would_block);

  server.kill();
  EXPECT_FALSE(server_holds(socket)) << "the lock file stays, but nobody holds it";
  ServerLock next;
  EXPECT_TRUE(next.take(socket, error)) << error.message();
  EXPECT_TRUE(server_holds(socket));
}

TEST(ServerLock, EachSocketHasALockOfItsOwn) {
  const posix::ScratchFolder folder("kelvra-lock-");
  LockingProcess a((folder / "kmodA.sock").string());
  ASSERT_TRUE(a.taken());
  EXPECT_FALSE(server_holds((folder / "kmodB.sock").string()));
  LockingProcess b((folder / "kmodB.sock").string());
  EXPECT_TRUE(b.taken());
}

}  // namespace
}  // namespace kelvra::serial
