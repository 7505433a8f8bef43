// The window on a desktop with a dark theme and another style asked for in the environment: it
// keeps its own style and light colours, draws as on a plain light desktop, and its byte rows never
// scroll.

#include <QApplication>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTest>

#include "tests/window/window_harness.hpp"

using namespace kelvra::window;
using namespace kelvra::window::testing;

namespace {

// Every colour the tests later compare has to differ from Fusion's light one, so the text roles
// turn near white and Base near black. The one-colour QPalette constructor derives the remaining
// roles from the dark grey.
QPalette dark_palette() {
  QPalette dark(QColor(40, 40, 40));
  for (const QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText}) {
    // Called without a colour group, setColor changes active, inactive and disabled alike, so
    // disabled controls get the light text too.
    dark.setColor(role, QColor(235, 235, 235));
  }
  dark.setColor(QPalette::Base, QColor(20, 20, 20));
  dark.setColor(QPalette::Button, QColor(60, 60, 60));
  return dark;
}

// Asks a fresh Fusion style for its standard palette instead of reading QApplication::palette(),
// which init() has darkened. The factory hands over ownership, hence the unique_ptr.
QPalette light_palette() {
  std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
  return fusion->standardPalette();
}

// Puts 200, 201 and so on into row 0, so the grids have three-digit text to draw. setItem gives
// each item to its grid, which deletes it.
void fill_rows(TForm1& form) {
  for (QTableWidget* grid : {form.StringGridTx, form.StringGridRx}) {
    for (int column = 0; column < grid->columnCount(); ++column) {
      grid->setItem(0, column, new QTableWidgetItem(QString::number(200 + column)));
    }
  }
}

// What the window draws, part by part, leaving out the port name field whose text cursor blinks.
std::vector<QImage> drawn(TForm1& form) {
  std::vector<QImage> parts;
  // The list type is spelled out because the parts are of different classes and a plain braced
  // list would not deduce one. Their order gives the index a failed comparison reports: 5 is
  // StringGridTx.
  for (QWidget* part : std::initializer_list<QWidget*>{
           form.Label5, form.Button19, form.GroupBox2, form.GroupBox3, form.Label16,
           form.StringGridTx, form.Label17, form.Label15, form.StringGridRx}) {
    // grab() renders a widget together with its children, so the two group boxes cover the
    // controls inside them.
    parts.push_back(part->grab().toImage());
  }
  return parts;
}

}  // namespace

class DesktopThemeTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void own_style_and_light_colours();
  void byte_rows_never_scroll();
  void drawn_as_on_a_light_desktop();
};

// Runs before each test function, so a palette changed by one test is dark again for the next.
void DesktopThemeTest::init() {
  QApplication::setPalette(dark_palette());
}

void DesktopThemeTest::own_style_and_light_colours() {
  // Shows that the style asked for in the environment really took effect; without that, the form's
  // own Fusion style would prove nothing.
  QCOMPARE(QApplication::style()->name(), QStringLiteral("windows"));
  WindowHarness harness;
  QVERIFY(harness.exposed);
  TForm1& form = *harness.form;
  QCOMPARE(form.style()->name(), QStringLiteral("fusion"));
  for (const QWidget* control : form.findChildren<QWidget*>()) {
    // Compares the style objects, not their names: the controls must share the form's one
    // instance.
    QVERIFY2(control->style() == form.style(), qPrintable(control->objectName()));
  }

  const QPalette light = light_palette();
  // Run twice, before and after the palette switch, with the same expectations. A failed QCOMPARE
  // returns from the lambda only.
  const auto check = [&] {
    QCOMPARE(form.palette().color(QPalette::Window), QColor(192, 192, 192));
    QCOMPARE(form.Label5->palette().color(QPalette::WindowText), light.color(QPalette::WindowText));
    QCOMPARE(form.Edit3->palette().color(QPalette::Base), light.color(QPalette::Base));
    QCOMPARE(form.Edit3->palette().color(QPalette::Text), light.color(QPalette::Text));
    QCOMPARE(form.Button3->palette().color(QPalette::Button), light.color(QPalette::Button));
    QCOMPARE(form.StringGridRx->palette().color(QPalette::Base), light.color(QPalette::Base));
    QCOMPARE(form.StringGridRx->palette().color(QPalette::Text), light.color(QPalette::Text));
    // The group is named because GroupBox2 starts disabled, and color() without a group would then
    // give the disabled colour.
    QCOMPARE(form.GroupBox2->palette().color(QPalette::Active, QPalette::WindowText),
             QColor(0, 0, 128));
  };
  check();
  // The desktop's theme switched while the program runs.
  QApplication::setPalette(QPalette(QColor(10, 10, 60)));
  check();
}

void DesktopThemeTest::byte_rows_never_scroll() {
  WindowHarness harness;
  QVERIFY(harness.exposed);
  fill_rows(*harness.form);
  for (QTableWidget* grid : {harness.form->StringGridTx, harness.form->StringGridRx}) {
    const QRect last = grid->visualRect(grid->model()->index(0, 13));
    // Mouse events of an item view go to its viewport, and visualRect() is in viewport coordinates
    // too.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, last.topLeft() + QPoint(2, 2));
    QCOMPARE(grid->currentColumn(), 13);
    // End and Right both push towards or past the last column, the moves that would make a view
    // scroll.
    QTest::keyClick(grid, Qt::Key_End);
    QTest::keyClick(grid, Qt::Key_Right);
    QCOMPARE(grid->horizontalScrollBar()->value(), 0);
    QCOMPARE(grid->columnViewportPosition(0), 0);
    // Each column takes 41 pixels, so column 13 starts at 533 and all fourteen end at 574, within
    // the grid's width of 577.
    QCOMPARE(grid->columnViewportPosition(13), 13 * 41);
  }
}

// The same window on the plain light desktop it was designed on, pixel for pixel.
void DesktopThemeTest::drawn_as_on_a_light_desktop() {
  std::vector<QImage> on_dark;
  {
    // The inner scope destroys the first window before the application's style and palette change,
    // so its pictures come wholly from the dark desktop.
    WindowHarness harness;
    QVERIFY(harness.exposed);
    fill_rows(*harness.form);
    on_dark = drawn(*harness.form);
  }
  QApplication::setStyle(QStringLiteral("Fusion"));
  QApplication::setPalette(light_palette());
  WindowHarness harness;
  QVERIFY(harness.exposed);
  fill_rows(*harness.form);
  const std::vector<QImage> on_light = drawn(*harness.form);
  // Puts back the style main() started with, as own_style_and_light_colours() expects it. This
  // comes before the comparisons because a failed one returns at once.
  QApplication::setStyle(QStringLiteral("Windows"));
  QCOMPARE(on_dark.size(), on_light.size());
  for (std::size_t i = 0; i < on_dark.size(); ++i)
    QVERIFY2(on_dark[i] == on_light[i], qPrintable(QString::number(i)));
}

int main(int argc, char** argv) {
  // Must precede the QApplication, which reads the variable when it is constructed.
  qputenv("QT_STYLE_OVERRIDE", "Windows");
  QApplication application(argc, argv);
  DesktopThemeTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "desktop_theme_test.moc"
