/*
 * Drives the real window from code: types and clicks to open the port, sends timer events by hand
 * and builds the module's replies. Once the port is open and the poll timer held, a tick is a
 * direct call, and settling then runs what it left queued.
 */
#include "bench/pty_window.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QTimerEvent>
#include <limits>

#include "protocol/bit_packing.hpp"
#include "protocol/status_frame.hpp"

namespace kelvra::bench {

namespace {

// Notes the first paint of a widget.
class PaintSeen : public QObject {
 public:
  bool painted = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

bool enter_samples_folder() {
  return QDir::setCurrent(QStringLiteral(KELVRA_SAMPLES_DIR));
}

void prefer_offscreen_platform() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Both callbacks reach told through this, so the object must stay where it was built. As told and
// ports are declared before form, they exist before it and outlive it.
PtyWindow::PtyWindow()
    : form(std::make_unique<window::TForm1>(
          ports, window::OperatorChannel{
                     .show_box = [this](QWidget&,
                                        const window::Box& box) { told.boxes.push_back(box.text); },
                     .beep =
                         [this] {
                           ++told.beeps;
                           QApplication::beep();
                         },
                 })) {}

void show_painted(QWidget& window) {
  // The filter goes in before show, so that the first paint cannot pass unseen.
  PaintSeen seen;
  window.installEventFilter(&seen);
  window.show();
  while (!seen.painted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  window.removeEventFilter(&seen);
}

void PtyWindow::show() {
  show_painted(*form);
}

bool PtyWindow::open_port() {
  form->Edit3->setText(QString::fromStdString(module.slave_path()));
  form->Button19->click();
  return form->GroupBox2->isEnabled() && module.receive(kFrameSize).size() == kFrameSize;
}

void PtyWindow::tick() {
  // The id is read anew at each tick: QTimer ignores an event with another id, and setInterval on
  // a running timer restarts it under a new one. sendEvent delivers at once, not through the
  // queue.
  QTimerEvent event(form->Timer1->timerId());
  QCoreApplication::sendEvent(form->Timer1, &event);
}

void PtyWindow::settle() {
  QCoreApplication::processEvents();
}

void PtyWindow::hold_poll_timer() {
  form->Timer1->setInterval(std::numeric_limits<int>::max());
}

std::vector<int> range(int first, int last) {
  std::vector<int> numbers;
  for (int n = first; n <= last; ++n) numbers.push_back(n);
  return numbers;
}

Frame status_frame(const std::vector<int>& inputs, const std::vector<int>& outputs) {
  // Both start as all zeros, so a number missing from the lists stays off.
  PackedBits input_bytes{};
  PackedBits output_bytes{};
  for (const int n : inputs) set_packed_bit(input_bytes, n, true);
  for (const int n : outputs) set_packed_bit(output_bytes, n, true);
  return Monta_Retorno(input_bytes, output_bytes);
}

void send(testing::PtyPair& module, const Frame& frame) {
  module.send(std::vector<std::uint8_t>(frame.begin(), frame.end()));
}

}  // namespace kelvra::bench
