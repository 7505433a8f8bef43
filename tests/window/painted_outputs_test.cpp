// What an output button paints: its picture in its own colours whether the output group is enabled
// or not, so that the operator still reads the outputs the module last reported on at start-up,
// in the Held state and after a link failure.

#include <QTest>

#include "protocol/bit_packing.hpp"
#include "protocol/status_frame.hpp"
#include "tests/window/picture_fixtures.hpp"
#include "tests/window/window_harness.hpp"
#include "tests/window/working_folder.hpp"
#include "window/picture_files.hpp"
#include "window/pictures/builtin_pictures.hpp"
#include "window/speed_button.hpp"

using namespace kelvra::window;
using namespace kelvra::window::testing;

namespace {

Bytes status_with_outputs(const QList<int>& outputs) {
  kelvra::PackedBits output_bytes{};
  for (const int n : outputs) kelvra::set_packed_bit(output_bytes, n, true);
  const kelvra::Frame frame = kelvra::Monta_Retorno({}, output_bytes);
  return Bytes(frame.begin(), frame.end());
}

// True when every opaque pixel of `picture` shows, unchanged, at one place of what the button
// painted; its transparent pixels may show anything.
bool paints(SpeedButton& button, const QImage& picture) {
  const QImage painted = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage wanted = picture.convertToFormat(QImage::Format_ARGB32);
  for (int top = 0; top + wanted.height() <= painted.height(); ++top) {
    for (int left = 0; left + wanted.width() <= painted.width(); ++left) {
      bool same = true;
      for (int y = 0; same && y < wanted.height(); ++y) {
        for (int x = 0; same && x < wanted.width(); ++x) {
          const QRgb pixel = wanted.pixel(x, y);
          if (qAlpha(pixel) != 255) continue;
          same = qRgb(qRed(pixel), qGreen(pixel), qBlue(pixel)) ==
                 (painted.pixel(left + x, top + y) | 0xff000000u);
        }
      }
      if (same) return true;
    }
  }
  return false;
}

}  // namespace

class PaintedOutputsTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void built_in_picture_at_start_up();
  void reported_outputs_while_disabled_data();
  void reported_outputs_while_disabled();
  void pictures_going_back_and_forth();

 private:
  std::unique_ptr<WorkingFolder> pictures_;
  std::unique_ptr<WindowHarness> harness_;
};

void PaintedOutputsTest::init() {
  pictures_ = std::make_unique<WorkingFolder>();
  QVERIFY(pictures_->valid());
  harness_ = std::make_unique<WindowHarness>();
  QVERIFY(harness_->exposed);
}

void PaintedOutputsTest::cleanup() {
  harness_.reset();
  pictures_.reset();
}

void PaintedOutputsTest::built_in_picture_at_start_up() {
  TForm1& form = *harness_->form;
  QVERIFY(!form.GroupBox2->isEnabled());
  const QImage output = transparent_where_bottom_left(output_picture().toImage());
  for (int n = 1; n <= 20; ++n) {
    QVERIFY2(paints(*form.output_button(n), output), qPrintable(QString::number(n)));
  }
}

void PaintedOutputsTest::reported_outputs_while_disabled_data() {
  QTest::addColumn<QList<int>>("on_outputs");
  QTest::newRow("all off") << QList<int>{};
  QTest::newRow("outputs 1, 3 and 20 on") << QList<int>{1, 3, 20};
  QList<int> all;
  for (int n = 1; n <= 20; ++n) all << n;
  QTest::newRow("all on") << all;
}

// The pictures a reply gave, painted while the group is enabled, are painted the same after the
// failure reset and then in the Held state that a failed setting step of a new opening leaves.
void PaintedOutputsTest::reported_outputs_while_disabled() {
  QFETCH(QList<int>, on_outputs);
  TForm1& form = *harness_->form;
  QVERIFY(harness_->open_port());
  harness_->arrive(status_with_outputs(on_outputs));
  QVERIFY(harness_->tick_poll());

  std::vector<QImage> shown;
  for (int n = 1; n <= 20; ++n) {
    const QImage& glyph = form.output_button(n)->glyph();
    QCOMPARE(middle_colour(glyph), on_outputs.contains(n) ? kOnColour : kOffColour);
    QVERIFY(paints(*form.output_button(n), glyph));
    shown.push_back(glyph);
  }
  const auto painted_as_reported = [&](const char* state) {
    QVERIFY2(!form.GroupBox2->isEnabled(), state);
    for (int n = 1; n <= 20; ++n) {
      QVERIFY2(!form.output_button(n)->isEnabled(), state);
      QVERIFY2(paints(*form.output_button(n), shown[static_cast<std::size_t>(n - 1)]),
               qPrintable(QStringLiteral("%1, output %2").arg(QLatin1String(state)).arg(n)));
    }
  };

  harness_->line->hung_up = true;
  QVERIFY(harness_->tick_poll());
  QVERIFY(form.Button19->isEnabled());
  painted_as_reported("after the failure reset");

  harness_->line->hung_up = false;
  harness_->ports.failing = kelvra::serial::OpenStep::SetCommState;
  QVERIFY(!harness_->open_port());
  QVERIFY(!form.Button19->isEnabled());
  QVERIFY(!form.Edit3->isEnabled());
  painted_as_reported("held");
}

// An output flips between two pictures, and a button keeps the one it showed before: whichever
// comes, the button draws that picture, never the one it replaced, and a third picture of the same
// size is drawn as itself.
void PaintedOutputsTest::pictures_going_back_and_forth() {
  const auto picture = [](QColor colour) {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(colour);
    image.setPixelColor(0, 15, Qt::white);
    return image;
  };
  const QImage on = picture(Qt::red);
  const QImage off = picture(Qt::green);
  const QImage other = picture(Qt::blue);
  SpeedButton button;
  for (const QImage& shown : {on, off, on, off, off, other, on, other}) {
    button.set_glyph(shown);
    QCOMPARE(button.glyph(), transparent_where_bottom_left(shown));
  }
}

QTEST_MAIN(PaintedOutputsTest)
#include "painted_outputs_test.moc"
