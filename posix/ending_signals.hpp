#pragma once

#include <signal.h>

#include "posix/file_descriptor.hpp"

namespace kelvra::posix {

// The signals that ask a program to end: SIGINT (Ctrl+C), SIGTERM (kill, a desktop logout) and
// SIGHUP (the terminal gone). For its lifetime they are blocked and come as data on a descriptor
// that the program watches with its other events, so that it can end in order from its own loop
// rather than from a handler. Made before any thread starts, every thread inherits the block and
// none of them is ended by the default action. When it goes, the mask it found is put back.
class EndingSignals {
 public:
  // Throws std::system_error when the signals cannot be taken over.
  EndingSignals();
  ~EndingSignals();
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;

  // Readable once one of the signals has come.
  int fd() const { return fd_.get(); }
  // The number of a signal that came, taken off the descriptor; 0 when none is waiting.
  int take();

 private:
  sigset_t previous_{};
  FileDescriptor fd_;
};

}  // namespace kelvra::posix
