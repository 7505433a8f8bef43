/*
 * Shows a real TForm1 over a fake port layer, so that a test clicks its controls and then reads
 * the frames written and the boxes and beeps recorded. Opening the port and ticking the poll also
 * run the calls queued on the form, without waiting for the event loop.
 */
#include "tests/window/window_harness.hpp"

#include <QCoreApplication>
#include <QTest>
#include <QTimerEvent>

namespace kelvra::window::testing {

OperatorChannel recording_channel(Told& told) {
  return {
      .show_box = [&told](QWidget&, const Box& box) { told.boxes.push_back(box); },
      .beep = [&told] { ++told.beeps; },
  };
}

// told is declared before form and so outlives it: the form's channel writes to it by reference.
WindowHarness::WindowHarness()
    : line(ports.add("COM6")), form(std::make_unique<TForm1>(ports, recording_channel(told))) {
  form->show();
  exposed = QTest::qWaitForWindowExposed(form.get());
}

bool WindowHarness::open_port() {
  QTest::mouseClick(form->Button19, Qt::LeftButton);
  deliver_queued_calls();
  return form->GroupBox2->isEnabled();
}

bool WindowHarness::tick_poll() {
  const bool ticked = fire(*form->Timer1);
  deliver_queued_calls();
  return ticked;
}

void WindowHarness::deliver_queued_calls() {
  QCoreApplication::sendPostedEvents(form.get(), QEvent::MetaCall);
}

bool fire(QTimer& timer) {
  if (!timer.isActive()) return false;
  // QTimer emits its timeout only for an event that bears its own id.
  QTimerEvent event(timer.timerId());
  QCoreApplication::sendEvent(&timer, &event);
  return true;
}

QStringList row_texts(const QTableWidget& grid) {
  QStringList texts;
  for (int column = 0; column < grid.columnCount(); ++column) {
    const QTableWidgetItem* cell = grid.item(0, column);
    texts << (cell ? cell->text() : QString());
  }
  return texts;
}

QStringList decimal_texts(const Bytes& bytes) {
  QStringList texts;
  for (const std::uint8_t byte : bytes) texts << QString::number(byte);
  return texts;
}

}  // namespace kelvra::window::testing
