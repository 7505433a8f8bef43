#include "window/orderly_end.hpp"

#include <QCoreApplication>

#include "window/tform1.hpp"

namespace kelvra::window {

OrderlyEnd::OrderlyEnd(posix::EndingSignals& ending, TForm1& form)
    : ending_(ending), form_(form), notifier_(ending.fd(), QSocketNotifier::Read) {
  connect(&notifier_, &QSocketNotifier::activated, this, &OrderlyEnd::end);
}

// The port is closed here and not only when the window goes: a handler that a box's loop was
// running goes on to its end once the loops have ended, and must then find no port to write to.
void OrderlyEnd::end() {
  const int signal = ending_.take();
  if (signal == 0) return;
  notifier_.setEnabled(false);
  form_.panel().close_port();
  QCoreApplication::exit(128 + signal);
}

}  // namespace kelvra::window
