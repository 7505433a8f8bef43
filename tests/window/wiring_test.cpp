// Each control event reaches its handler, the mode controls are read at the send, and the timers
// run as the exchange cycle needs them.

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include "protocol/command_frame.hpp"
#include "tests/window/picture_fixtures.hpp"
#include "tests/window/window_harness.hpp"
#include "tests/window/working_folder.hpp"

using namespace kelvra::window;
using namespace kelvra::window::testing;

namespace {

// The expected frame comes from Monta_Comando itself, so comparing with it checks which code,
// number, outputs and pulse time the window sent, not how a frame is laid out.
Bytes command(kelvra::Comando code, int number, const kelvra::PackedBits& outputs, int pulse_time) {
  std::uint32_t crc = 0;
  const kelvra::Frame frame = kelvra::Monta_Comando(code, number, outputs, pulse_time, crc);
  return Bytes(frame.begin(), frame.end());
}

}  // namespace

class WiringTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs these two by name around every other slot, so each test has a window of its own.
  void init();
  void cleanup();

  void speed_button7_in_pulse_mode();
  void every_output_button_to_its_handler();
  void binary_mode_read_at_the_send();
  void refresh_switch_and_tick();
  void pulse_time_not_a_number_at_a_click();
  void poll_not_restarted_by_sends();
  void poll_interval_kept_across_a_send();
  void first_ticks_one_full_interval_after_the_start();
  void opening_leaves_the_focus_on_the_window();
  void failure_reset_leaves_the_focus_on_the_window();

 private:
  std::unique_ptr<WorkingFolder> pictures_;
  std::unique_ptr<WindowHarness> harness_;
};

// The folder comes first, so that the pictures are in the working directory when the window is
// built.
void WiringTest::init() {
  pictures_ = std::make_unique<WorkingFolder>();
  QVERIFY(pictures_->valid());
  harness_ = std::make_unique<WindowHarness>();
  QVERIFY(harness_->exposed);
}

// Both must be gone before the next init: it would build its folder while the old one still stood,
// and the old one's destructor would then set the working directory back, away from the new
// pictures.
void WiringTest::cleanup() {
  harness_.reset();
  pictures_.reset();
}

void WiringTest::speed_button7_in_pulse_mode() {
  TForm1& form = *harness_->form;
  QVERIFY(harness_->open_port());
  QVERIFY(form.Timer1->isActive());
  QTest::mouseClick(form.RadioButtonPulsar, Qt::LeftButton, {}, QPoint(5, 8));
  QVERIFY(form.RadioButtonPulsar->isChecked());
  QTest::mouseClick(form.SpeedButton7, Qt::LeftButton);

  const Bytes expected = command(kelvra::Cmd_Pulsar, 7, {0, 4, 0}, 10);
  // Spells the layout out once: code 14, output 7, three output bytes, pulse time 10, six zeros.
  // The last two bytes are taken from the frame itself and so are not checked here.
  QCOMPARE(expected, (Bytes{14, 7, 0, 4, 0, 10, 0, 0, 0, 0, 0, 0, expected[12], expected[13]}));
  // Opening the port writes one frame of its own, so the click's is the second.
  QCOMPARE(harness_->line->written.size(), std::size_t{2});
  QCOMPARE(harness_->line->written.back(), expected);
  QCOMPARE(row_texts(*form.StringGridTx), decimal_texts(expected));
  QCOMPARE(form.panel().state().St_Botao[7], 1);
}

void WiringTest::every_output_button_to_its_handler() {
  TForm1& form = *harness_->form;
  QVERIFY(harness_->open_port());
  kelvra::PackedBits outputs{};
  // Outputs stay on, so each frame carries all those clicked so far: the third has the bits of 1,
  // 2 and 3.
  for (int n = 1; n <= 20; ++n) {
    QTest::mouseClick(form.findChild<SpeedButton*>(QStringLiteral("SpeedButton%1").arg(n)),
                      Qt::LeftButton);
    kelvra::set_packed_bit(outputs, n, true);
    QVERIFY2(harness_->line->written.back() == command(kelvra::Cmd_Liga, n, outputs, 10),
             qPrintable(QStringLiteral("SpeedButton%1").arg(n)));
  }
  // Both group commands carry number 0 and the output bits as the twenty clicks left them; they
  // differ in their code.
  QTest::mouseClick(form.SpeedButton21, Qt::LeftButton);
  QCOMPARE(harness_->line->written.back(), command(kelvra::Cmd_Liga_Todos, 0, outputs, 10));
  QTest::mouseClick(form.SpeedButton22, Qt::LeftButton);
  QCOMPARE(harness_->line->written.back(), command(kelvra::Cmd_Desliga_Todos, 0, outputs, 10));
  // One frame from the opening, twenty from the outputs and two from the group buttons.
  QCOMPARE(harness_->line->written.size(), std::size_t{23});
  QVERIFY(harness_->told.boxes.empty());
}

void WiringTest::binary_mode_read_at_the_send() {
  TForm1& form = *harness_->form;
  QVERIFY(harness_->open_port());
  QTest::mouseClick(form.CheckBin, Qt::LeftButton, {}, QPoint(5, 8));
  QVERIFY(form.CheckBin->isChecked());
  QTest::mouseClick(form.SpeedButton20, Qt::LeftButton);
  QCOMPARE(harness_->line->written.back(), command(kelvra::Cmd_Binario, 20, {0, 0, 128}, 10));
  // Output 20 is already on, yet a pulse keeps its bit: 128 stays in the third byte, and the mode
  // shows in the code.
  QTest::mouseClick(form.RadioButtonPulsar, Qt::LeftButton, {}, QPoint(5, 8));
  QTest::mouseClick(form.SpeedButton20, Qt::LeftButton);
  QCOMPARE(harness_->line->written.back(),
           command(kelvra::Cmd_Binario_Pulsar, 20, {0, 0, 128}, 10));
}

void WiringTest::refresh_switch_and_tick() {
  TForm1& form = *harness_->form;
  QVERIFY(harness_->open_port());
  QTest::mouseClick(form.Button3, Qt::LeftButton);
  QVERIFY(form.Timer2->isActive());
  QCOMPARE(harness_->line->written.size(), std::size_t{1});
  QTest::mouseClick(form.SpeedButton12, Qt::LeftButton);
  QVERIFY(fire(*form.Timer2));
  // The tick sends the outputs as they stand, under number 0: output 12 is 128 in the middle byte,
  // five doublings above output 7's 4.
  QCOMPARE(harness_->line->written.back(), command(kelvra::Cmd_Atualizar, 0, {0, 128, 0}, 10));
  QTest::mouseClick(form.Button3, Qt::LeftButton);
  QVERIFY(!form.Timer2->isActive());
  QCOMPARE(harness_->line->written.size(), std::size_t{3});
}

// The conversion error ends the click's handler where it is raised: the output's flag is already
// flipped, but nothing is written and the sent row keeps the last frame.
void WiringTest::pulse_time_not_a_number_at_a_click() {
  TForm1& form = *harness_->form;
  QVERIFY(harness_->open_port());
  const QStringList sent = row_texts(*form.StringGridTx);
  // Emptying the field already reports an error of its own, so the click's box is the second. Both
  // are queued and appear only once the queued calls are delivered.
  form.EditTempoPulso->clear();
  harness_->deliver_queued_calls();
  QCOMPARE(harness_->told.boxes.size(), std::size_t{1});
  QTest::mouseClick(form.SpeedButton5, Qt::LeftButton);
  harness_->deliver_queued_calls();
  QCOMPARE(harness_->told.boxes.size(), std::size_t{2});
  QCOMPARE(harness_->told.boxes.back().icon, QMessageBox::Critical);
  QCOMPARE(harness_->told.boxes.back().text, QStringLiteral("'' is not a valid integer value."));
  QCOMPARE(harness_->line->written.size(), std::size_t{1});
  QCOMPARE(row_texts(*form.StringGridTx), sent);
  QCOMPARE(form.panel().state().St_Botao[5], 1);
  QCOMPARE(form.panel().state().Byte_Saidas2, 1);
}

// Sends every 100 ms would keep a 250 ms poll from ever ticking if each one restarted it.
void WiringTest::poll_not_restarted_by_sends() {
  TForm1& form = *harness_->form;
  QVERIFY(harness_->open_port());
  QElapsedTimer clock;
  clock.start();
  // About ten sends fit in, and time for three polls. qWait runs the event loop, without which no
  // timer ticks.
  while (clock.elapsed() < 1000) {
    QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
    QTest::qWait(100);
  }
  QVERIFY2(!harness_->line->read_requests.empty(), "the poll never ticked");
}

// The same timer, with what was left of its interval running on: a send switches on the poll
// that already runs, and must not start its interval again.
void WiringTest::poll_interval_kept_across_a_send() {
  TForm1& form = *harness_->form;
  QVERIFY(harness_->open_port());
  const int id = form.Timer1->timerId();
  QElapsedTimer spent;
  spent.start();
  // Spins instead of waiting in the event loop, so that the poll cannot tick. Of 250 ms about 130
  // are left, and the check below allows 150.
  while (spent.elapsed() < 120) {
  }
  const int left_before = form.Timer1->remainingTime();
  QVERIFY(left_before <= 250 - 100);
  // click() calls the handler without processing events in between. A restart would put nearly 250
  // ms back on the timer, above the 150 at most left before.
  form.SpeedButton1->click();
  QCOMPARE(harness_->line->written.size(), std::size_t{2});
  QVERIFY(form.Timer1->isActive());
  QCOMPARE(form.Timer1->timerId(), id);
  QVERIFY2(
      form.Timer1->remainingTime() <= left_before,
      qPrintable(QStringLiteral("%1 ms left after the send").arg(form.Timer1->remainingTime())));
}

// A load only makes a tick later, so over many starts no first tick may come before its interval:
// the poll's counted from the click that opens the port, the refresh's from the click on
// "Atualizar".
void WiringTest::first_ticks_one_full_interval_after_the_start() {
  harness_.reset();
  constexpr int kStarts = 20;
  constexpr qint64 kPollNs = 250'000'000;
  constexpr qint64 kRefreshNs = 600'000'000;
  for (int start = 0; start < kStarts; ++start) {
    WindowHarness harness;
    QVERIFY(harness.exposed);
    TForm1& form = *harness.form;
    QElapsedTimer since_refresh_click;
    QElapsedTimer since_opening_click;
    // -1 until the first tick; later ticks leave the value alone.
    qint64 first_refresh = -1;
    qint64 first_poll = -1;
    connect(form.Timer2, &QTimer::timeout, form.Timer2, [&] {
      if (first_refresh < 0) first_refresh = since_refresh_click.nsecsElapsed();
    });
    connect(form.Timer1, &QTimer::timeout, form.Timer1, [&] {
      if (first_poll < 0) first_poll = since_opening_click.nsecsElapsed();
    });
    // Each clock starts before its click, so the measured time is never shorter than the timer's
    // own, and a tick after a full interval cannot fail the check.
    since_refresh_click.start();
    QTest::mouseClick(form.Button3, Qt::LeftButton);
    since_opening_click.start();
    QVERIFY(harness.open_port());
    QTRY_VERIFY_WITH_TIMEOUT(first_refresh >= 0 && first_poll >= 0, 10000);
    QVERIFY2(
        first_poll >= kPollNs,
        qPrintable(QStringLiteral("start %1: first poll after %2 ns").arg(start).arg(first_poll)));
    QVERIFY2(
        first_refresh >= kRefreshNs,
        qPrintable(
            QStringLiteral("start %1: first refresh after %2 ns").arg(start).arg(first_refresh)));
  }
}

void WiringTest::opening_leaves_the_focus_on_the_window() {
  TForm1& form = *harness_->form;
  QApplication::setActiveWindow(&form);
  QVERIFY(QTest::qWaitForWindowActive(&form));
  form.Button19->setFocus();
  QVERIFY(form.Button19->hasFocus());
  QTest::keyClick(form.Button19, Qt::Key_Space);
  QVERIFY(form.GroupBox2->isEnabled());
  QCOMPARE(QApplication::focusWidget(), &form);
  // Button3 follows Button19 in the tab order. Were the focus passed on to it, the next Space
  // would press "Atualizar" and start Timer2.
  QVERIFY(!form.Button3->hasFocus());
  QTest::keyClick(&form, Qt::Key_Space);
  QVERIFY(!form.Timer2->isActive());
}

void WiringTest::failure_reset_leaves_the_focus_on_the_window() {
  TForm1& form = *harness_->form;
  QApplication::setActiveWindow(&form);
  QVERIFY(QTest::qWaitForWindowActive(&form));
  QVERIFY(harness_->open_port());
  // The focus starts inside the group that the failure disables. The next enabled control in the
  // tab order is Button19, where a Space would open the port again.
  form.RadioButtonPulsar->setFocus();
  QVERIFY(form.RadioButtonPulsar->hasFocus());
  harness_->line->hung_up = true;
  QVERIFY(harness_->tick_poll());
  QCOMPARE(harness_->told.boxes.size(), std::size_t{1});
  QVERIFY(!form.GroupBox2->isEnabled());
  QCOMPARE(QApplication::focusWidget(), &form);
  QTest::keyClick(&form, Qt::Key_Space);
  QVERIFY(form.Button19->isEnabled());
  QCOMPARE(harness_->ports.opened_names.size(), std::size_t{1});
}

QTEST_MAIN(WiringTest)
#include "wiring_test.moc"
