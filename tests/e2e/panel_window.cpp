/*
 * Drives the real form with synthetic mouse and key events and reads back what it shows. The
 * constructor loads the sample pictures, then builds the form with callbacks that record boxes and
 * beeps in `told` instead of stopping for an operator. The readers turn form state into texts with
 * output or input 1 first, which tests can compare with those from points().
 */
#include "tests/e2e/panel_window.hpp"

#include <QTest>

#include "tests/window/window_harness.hpp"
#include "window/picture_files.hpp"

namespace kelvra::e2e {

namespace {

using window::testing::row_texts;

constexpr int kOutputs = 20;

// Compares whole images, and the first match wins. A picture equal to neither sample gives '-', so
// an unexpected picture can't pass for off.
QChar which(const QImage& shown, const QImage& first, const QImage& second) {
  if (shown == first) return QLatin1Char('1');
  if (shown == second) return QLatin1Char('0');
  return QLatin1Char('-');
}

void select_all_and_type(QLineEdit& edit, const QString& text) {
  // Selecting everything first makes the first typed character replace the old text instead of
  // adding to it.
  QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(&edit, text);
}

}  // namespace

PanelWindow::PanelWindow()
    : on_(window::transparent_where_bottom_left(window::load_bitmap_file("on.bmp"))),
      off_(window::transparent_where_bottom_left(window::load_bitmap_file("off.bmp"))),
      active_(window::load_icon_file("eon.ico")),
      inactive_(window::load_icon_file("eoff.ico")) {
  // The callbacks keep `this` and read `form`, so the object must stay at its address while the
  // form lives, and no box may be shown before `form` is assigned.
  const window::OperatorChannel channel{
      .show_box =
          [this](QWidget&, const window::Box& box) {
            told.boxes.push_back({box, form->Timer1->isActive(), form->Timer2->isActive()});
            QTest::qWait(static_cast<int>(box_reading_time.count()));
          },
      .beep = [this] { ++told.beeps; },
  };
  form = std::make_unique<window::TForm1>(*ports, channel);
  form->show();
  exposed = QTest::qWaitForWindowExposed(form.get());
}

void PanelWindow::open(const QString& port_name) {
  select_all_and_type(*form->Edit3, port_name);
  QTest::mouseClick(form->Button19, Qt::LeftButton);
}

void PanelWindow::click(int output_button) {
  QTest::mouseClick(
      form->findChild<window::SpeedButton*>(QStringLiteral("SpeedButton%1").arg(output_button)),
      Qt::LeftButton);
}

void PanelWindow::choose_pulse(const QString& pulse_time) {
  // Clicks near the left edge, on the indicator: the default is the widget's centre, which can
  // fall outside the area that reacts.
  QTest::mouseClick(form->RadioButtonPulsar, Qt::LeftButton, {}, QPoint(5, 8));
  select_all_and_type(*form->EditTempoPulso, pulse_time);
}

void PanelWindow::choose_binary() {
  QTest::mouseClick(form->CheckBin, Qt::LeftButton, {}, QPoint(5, 8));
}

QString PanelWindow::reported_outputs() const {
  QString text;
  for (int n = 1; n <= kOutputs; ++n) {
    text += form->panel().state().St_Ret_Botao[n] ? QLatin1Char('1') : QLatin1Char('0');
  }
  return text;
}

QString PanelWindow::output_pictures() const {
  QString text;
  for (int n = 1; n <= kOutputs; ++n) text += which(form->output_button(n)->glyph(), on_, off_);
  return text;
}

QString PanelWindow::input_pictures() const {
  QString text;
  for (int n = 1; n <= kOutputs; ++n) {
    text += which(form->input_image(n)->picture(), active_, inactive_);
  }
  return text;
}

QStringList PanelWindow::sent_row() const {
  return row_texts(*form->StringGridTx);
}

QStringList PanelWindow::received_row() const {
  return row_texts(*form->StringGridRx);
}

}  // namespace kelvra::e2e
