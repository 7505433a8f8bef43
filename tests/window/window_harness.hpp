#pragma once

#include <QTimer>
#include <memory>
#include <vector>

#include "protocol/frame.hpp"
#include "tests/support/fake_port.hpp"
#include "window/operator_channel.hpp"
#include "window/tform1.hpp"

namespace kelvra::window::testing {

using kelvra::testing::Bytes;

// What the window told the operator besides drawing: the boxes, in order, and the beeps.
struct Told {
  std::vector<Box> boxes;
  int beeps = 0;
};

// A channel that records instead of showing: every box is closed at once.
OperatorChannel recording_channel(Told& told);

// The window, shown, over a fake port layer on which "COM6" exists.
class WindowHarness {
 public:
  WindowHarness();

  // Clicks "Abrir porta COM"; true when the output group came up. Calls queued meanwhile (the
  // general error report's box) run before it returns.
  bool open_port();
  // One tick of the reply poll, as its timer gives it, then the calls it queued; false when the
  // poll is not running.
  bool tick_poll();
  // What the event loop does next once a handler has ended: the calls queued on the window, among
  // them the general error report's box.
  void deliver_queued_calls();
  // Bytes the module sends in one burst, for the next reads to take.
  void arrive(const Bytes& bytes) { line->arrivals.push_back(bytes); }

  kelvra::testing::FakePortLayer ports;
  std::shared_ptr<kelvra::testing::FakeLine> line;
  Told told;
  std::unique_ptr<TForm1> form;
  bool exposed = false;
};

// One timer event to `timer`, as the event loop delivers it.
bool fire(QTimer& timer);

// The texts of row 0 of a byte row.
QStringList row_texts(const QTableWidget& grid);
QStringList decimal_texts(const Bytes& bytes);

}  // namespace kelvra::window::testing
