// EditTempoPulsoChange: the pulse-time field limited to 255, with its message and its conversion
// errors, key by key.

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QTest>

#include "panel/error_report.hpp"
#include "tests/window/window_harness.hpp"

using namespace kelvra::window;
using namespace kelvra::window::testing;

namespace {

const QString kLimitText = QStringLiteral("Tempo máximo permitido: 255 x 25ms = 6,375 seg");

// Empty text gives two quotes with nothing between them, as the row that deletes everything
// expects.
QString not_a_number(const QString& text) {
  return QStringLiteral("'%1' is not a valid integer value.").arg(text);
}

// A step is a key typed, "<BS>" or "<End>", or "<paste>X" for X pasted over the selection.
void step(QLineEdit& field, const QString& key) {
  if (key == QLatin1String("<BS>")) {
    QTest::keyClick(&field, Qt::Key_Backspace);
  } else if (key == QLatin1String("<End>")) {
    QTest::keyClick(&field, Qt::Key_End);
  } else if (key.startsWith(QLatin1String("<paste>"))) {
    // mid(7) drops the seven characters of "<paste>". The rest enters the field as one change, so
    // "$FF" is never judged as a lone "$", as it would be if typed.
    QApplication::clipboard()->setText(key.mid(7));
    field.paste();
  } else {
    QTest::keyClicks(&field, key);
  }
}

}  // namespace

class PulseTimeTest : public QObject {
  Q_OBJECT

 private slots:
  void keys_data();
  void keys();
  void limited_value_goes_out_in_the_next_command();
  void refresh_waits_for_a_number_data();
  void refresh_waits_for_a_number();
};

// Each row's texts and boxes run parallel to its steps, one element per step. The box counts are
// running totals: {0, 0, 1} means that only the third step showed a box.
void PulseTimeTest::keys_data() {
  QTest::addColumn<bool>("select_all");
  QTest::addColumn<QStringList>("steps");
  QTest::addColumn<QStringList>("texts");       // the field after each step
  QTest::addColumn<QList<int>>("boxes");        // boxes shown so far, after each step
  QTest::addColumn<QMessageBox::Icon>("icon");  // of the last box
  QTest::addColumn<QString>("box_text");

  // The third key would make 256, one past the limit, so the field is set to 255 and one box
  // appears.
  QTest::newRow("2 5 6 over the selection")
      << true << QStringList{"2", "5", "6"} << QStringList{"2", "25", "255"} << QList<int>{0, 0, 1}
      << QMessageBox::NoIcon << kLimitText;
  QTest::newRow("9 9 9 over the selection")
      << true << QStringList{"9", "9", "9"} << QStringList{"9", "99", "255"} << QList<int>{0, 0, 1}
      << QMessageBox::NoIcon << kLimitText;
  // 255 itself is still allowed, so no box appears.
  QTest::newRow("ending at 255") << true << QStringList{"2", "5", "5"}
                                 << QStringList{"2", "25", "255"} << QList<int>{0, 0, 0}
                                 << QMessageBox::NoIcon << QString();
  QTest::newRow("ending at 0") << true << QStringList{"0"} << QStringList{"0"} << QList<int>{0}
                               << QMessageBox::NoIcon << QString();
  // A lone "-" does not convert and gives a box; "-1" does convert, so the total stays at 1.
  QTest::newRow("- then 1") << true << QStringList{"-", "1"} << QStringList{"-", "-1"}
                            << QList<int>{1, 1} << QMessageBox::Critical << not_a_number("-");
  QTest::newRow("each non-number again")
      << true << QStringList{"a", "b"} << QStringList{"a", "ab"} << QList<int>{1, 2}
      << QMessageBox::Critical << not_a_number("ab");
  // Nothing is selected here: the keys work on the starting "10", and the box comes when the field
  // becomes empty.
  QTest::newRow("deleting one by one, then 5")
      << false << QStringList{"<End>", "<BS>", "<BS>", "5"} << QStringList{"10", "1", "", "5"}
      << QList<int>{0, 0, 1, 1} << QMessageBox::Critical << not_a_number("");
  QTest::newRow("$FF pasted") << true << QStringList{"<paste>$FF"} << QStringList{"$FF"}
                              << QList<int>{0} << QMessageBox::NoIcon << QString();
  // The field keeps "123" and shows no box: the fourth key changes nothing, so there is no new
  // value to check.
  QTest::newRow("a fourth character refused")
      << true << QStringList{"1", "2", "3", "4"} << QStringList{"1", "12", "123", "123"}
      << QList<int>{0, 0, 0, 0} << QMessageBox::NoIcon << QString();
}

void PulseTimeTest::keys() {
  QFETCH(bool, select_all);
  QFETCH(QStringList, steps);
  QFETCH(QStringList, texts);
  QFETCH(QList<int>, boxes);
  QFETCH(QMessageBox::Icon, icon);
  QFETCH(QString, box_text);

  WindowHarness harness;
  QVERIFY(harness.exposed);
  QVERIFY(harness.open_port());
  QLineEdit& field = *harness.form->EditTempoPulso;
  // The row that deletes one by one counts on this starting text.
  QCOMPARE(field.text(), QStringLiteral("10"));
  // With everything selected, the first key or paste replaces the "10" instead of adding to it.
  if (select_all) field.selectAll();

  for (int i = 0; i < steps.size(); ++i) {
    step(field, steps[i]);
    // Calls that the step left queued must run before the field and the box count are compared.
    harness.deliver_queued_calls();
    QVERIFY2(field.text() == texts[i], qPrintable(steps[i] + " gave " + field.text()));
    QVERIFY2(static_cast<int>(harness.told.boxes.size()) == boxes[i], qPrintable(steps[i]));
  }
  // Rows that expect no box end here, leaving their icon and box text unused; the loop has already
  // checked the count.
  if (harness.told.boxes.empty()) return;
  const Box& last = harness.told.boxes.back();
  QCOMPARE(last.icon, icon);
  QCOMPARE(last.caption, program_title(QCoreApplication::applicationFilePath()));
  QCOMPARE(last.text, box_text);
}

void PulseTimeTest::limited_value_goes_out_in_the_next_command() {
  WindowHarness harness;
  QVERIFY(harness.exposed);
  QVERIFY(harness.open_port());
  harness.form->EditTempoPulso->selectAll();
  // The keys pass through 3 and 30 before 300 is cut to 255, so the click below sends the limited
  // value rather than the typed one.
  QTest::keyClicks(harness.form->EditTempoPulso, QStringLiteral("300"));
  QCOMPARE(harness.form->EditTempoPulso->text(), QStringLiteral("255"));
  QTest::mouseClick(harness.form->SpeedButton1, Qt::LeftButton);
  // Opening the port already wrote a status request, so the command from the click is the second
  // write. Its byte at index 5 carries the pulse time.
  QCOMPARE(harness.line->written.size(), std::size_t{2});
  QCOMPARE(harness.line->written.back()[5], std::uint8_t{255});
}

void PulseTimeTest::refresh_waits_for_a_number_data() {
  QTest::addColumn<QString>("bad");   // a step over the whole text; empty: the field emptied
  QTest::addColumn<bool>("click");    // "LIGA TODOS" clicked while the text is bad
  QTest::addColumn<QString>("mend");  // typed at the end, or "<paste>X" pasted over the whole text
  QTest::addColumn<int>("pulse");     // the pulse byte of the refresh that follows

  QTest::newRow("a lone - then 1") << "-" << false << "1" << 0;
  QTest::newRow("emptied then 5") << "" << false << "5" << 5;
  QTest::newRow("a letter, a click, then 8") << "x" << true << "<paste>8" << 8;
  QTest::newRow("blanks pasted, a click, then $1F") << "<paste>  " << true << "<paste>$1F" << 0x1F;
}

// A bad pulse time is reported once, when it is typed, and again at each click of a command
// button; a refresh tick meanwhile sends nothing and tells nothing, and the first number typed lets
// the refresh go on.
void PulseTimeTest::refresh_waits_for_a_number() {
  QFETCH(QString, bad);
  QFETCH(bool, click);
  QFETCH(QString, mend);
  QFETCH(int, pulse);

  WindowHarness harness;
  QVERIFY(harness.exposed);
  QVERIFY(harness.open_port());
  TForm1& form = *harness.form;
  QTest::mouseClick(form.Button3, Qt::LeftButton);
  QVERIFY(form.Timer2->isActive());
  const std::size_t written = harness.line->written.size();
  const QStringList sent = row_texts(*form.StringGridTx);

  QLineEdit& field = *form.EditTempoPulso;
  field.selectAll();
  step(field, bad.isEmpty() ? QStringLiteral("<BS>") : bad);
  harness.deliver_queued_calls();
  if (bad.startsWith(QLatin1String("<paste>"))) bad = bad.mid(7);
  QCOMPARE(field.text(), bad);
  QCOMPARE(harness.told.boxes.size(), std::size_t{1});
  QCOMPARE(harness.told.boxes.back().text, not_a_number(bad));

  std::size_t boxes = 1;
  for (int round = 0; round < 10; ++round) {
    QVERIFY(fire(*form.Timer2));
    QVERIFY(harness.tick_poll());
    if (click && round == 4) {
      QTest::mouseClick(form.SpeedButton21, Qt::LeftButton);
      harness.deliver_queued_calls();
      ++boxes;
      QCOMPARE(harness.told.boxes.back().text, not_a_number(bad));
    }
    QCOMPARE(harness.told.boxes.size(), boxes);
    QCOMPARE(harness.line->written.size(), written);
    QCOMPARE(row_texts(*form.StringGridTx), sent);
  }
  QVERIFY(form.Timer2->isActive());

  if (mend.startsWith(QLatin1String("<paste>"))) {
    field.selectAll();
  } else {
    field.end(false);
  }
  step(field, mend);
  harness.deliver_queued_calls();
  QCOMPARE(harness.told.boxes.size(), boxes);
  QCOMPARE(harness.line->written.size(), written);
  for (std::size_t tick = 1; tick <= 2; ++tick) {
    QVERIFY(fire(*form.Timer2));
    QCOMPARE(harness.line->written.size(), written + tick);
    QCOMPARE(harness.line->written.back()[0], std::uint8_t{kelvra::Cmd_Atualizar});
    QCOMPARE(harness.line->written.back()[5], static_cast<std::uint8_t>(pulse));
  }
  QCOMPARE(harness.told.boxes.size(), boxes);
}

QTEST_MAIN(PulseTimeTest)
#include "pulse_time_test.moc"
