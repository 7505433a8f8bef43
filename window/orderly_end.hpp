#pragma once

#include <QObject>
#include <QSocketNotifier>

#include "posix/ending_signals.hpp"

namespace kelvra::window {

class TForm1;

// Ends the program in order when SIGINT, SIGTERM or SIGHUP comes (a logout, a kill, Ctrl+C in the
// terminal that started it): the module's port is let go of as at the program's end (its settings
// put back, its exclusive use and lock given up), then every event loop ends, a box that is open
// included, and the program's exit status is 128 plus the signal's number, as a shell reports it.
class OrderlyEnd : public QObject {
  Q_OBJECT

 public:
  OrderlyEnd(posix::EndingSignals& ending, TForm1& form);

 private:
  void end();

  posix::EndingSignals& ending_;
  TForm1& form_;
  QSocketNotifier notifier_;
};

}  // namespace kelvra::window
