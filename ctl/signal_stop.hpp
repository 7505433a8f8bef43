#pragma once

#include "ctl/program.hpp"
#include "posix/file_descriptor.hpp"

namespace kelvra::ctl {

// Ctrl+C, SIGTERM and SIGHUP, once armed, write a byte into a pipe that the wait watches, so a
// signal that comes just before the wait still ends it at once.
class SignalStop final : public StopSignal {
 public:
  SignalStop();
  void arm() override;
  bool wait_until(std::chrono::steady_clock::time_point deadline) override;

 private:
  posix::FileDescriptor read_end_;
  posix::FileDescriptor write_end_;
  bool stopped_ = false;
};

}  // namespace kelvra::ctl
