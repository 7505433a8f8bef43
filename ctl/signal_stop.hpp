#pragma once

#include "ctl/program.hpp"
#include "posix/file_descriptor.hpp"

namespace kelvra::ctl {

// SIGINT, SIGTERM, SIGHUP and SIGPIPE, once armed, note the signal and write a byte into a pipe
// that the wait watches, so a signal that comes just before the wait still ends it at once. The
// wait also watches `output` (the standard output) for its reader going away.
class SignalStop final : public StopSignal {
 public:
  explicit SignalStop(int output);
  void arm() override;
  bool wait_until(std::chrono::steady_clock::time_point deadline) override;
  bool requested() const override;
  int caught() const override;
  bool output_gone() const override { return output_gone_; }

 private:
  posix::FileDescriptor read_end_;
  posix::FileDescriptor write_end_;
  int output_;
  bool sigpipe_ignored_ = false;
  bool output_gone_ = false;
};

}  // namespace kelvra::ctl
