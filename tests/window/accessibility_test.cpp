// What a screen reader reads of the panel: the names of the output buttons, input indicators, byte
// cells and count display, and the state each shows, after every reply.

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QTest>

#include "tests/window/picture_fixtures.hpp"
#include "tests/window/window_harness.hpp"
#include "tests/window/working_folder.hpp"

using namespace kelvra::window;
using namespace kelvra::window::testing;

namespace {

QString read(QObject* object, QAccessible::Text what) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
  return accessible ? accessible->text(what) : QStringLiteral("<none>");
}

// Name and description of cell `column` of a byte row.
QStringList cell(QTableWidget* grid, int column) {
  QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(grid)->tableInterface();
  // The marker texts make a missing table or cell show up in the failed comparison in place of the
  // name.
  if (!table) return {QStringLiteral("<no table>")};
  QAccessibleInterface* cell = table->cellAt(0, column);
  if (!cell) return {QStringLiteral("<no cell>")};
  return {cell->text(QAccessible::Name), cell->text(QAccessible::Description)};
}

const Bytes kInput1Output20{1, 0, 0, 0, 0, 128, 0, 0, 0, 0, 0, 0, 72, 125};
const Bytes kInputs1To4{15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 194, 128};

}  // namespace

class AccessibilityTest : public QObject {
  Q_OBJECT

 private slots:
  void names_before_any_reply();
  void states_follow_each_reply();
};

void AccessibilityTest::names_before_any_reply() {
  WindowHarness harness;
  QVERIFY(harness.exposed);
  TForm1& form = *harness.form;
  for (int n = 1; n <= 20; ++n) {
    QCOMPARE(read(form.output_button(n), QAccessible::Name), form.output_button(n)->text());
    QCOMPARE(read(form.input_image(n), QAccessible::Name), QStringLiteral("ENTRADA %1").arg(n));
    // Before a reply the state is unknown, so the description is empty rather than "desligada".
    QCOMPARE(read(form.output_button(n), QAccessible::Description), QString());
  }
  // The loop compares names with the buttons' own texts; this pins one of them to a literal.
  QCOMPARE(read(form.SpeedButton1, QAccessible::Name), QStringLiteral("SAÍDA 01"));
  for (int column = 0; column < 14; ++column) {
    // Columns count from 0 but are read out from 1: column 0 is "byte 1" and column 13 is "byte
    // 14".
    const QString byte = QStringLiteral(", byte %1").arg(column + 1);
    QCOMPARE(cell(form.StringGridTx, column), (QStringList{"Enviados" + byte, QString()}));
    QCOMPARE(cell(form.StringGridRx, column), (QStringList{"Recebidos" + byte, QString()}));
  }
  QCOMPARE(read(form.Label15, QAccessible::Name), QStringLiteral("Quantidade"));
}

void AccessibilityTest::states_follow_each_reply() {
  // Declared before the harness, so it is destroyed after it and the folder lasts as long as the
  // window.
  WorkingFolder pictures;
  QVERIFY(pictures.valid());
  WindowHarness harness;
  QVERIFY(harness.exposed);
  TForm1& form = *harness.form;
  QVERIFY(harness.open_port());
  // The expected values come from the visible row, so the test ties what is read out to what is
  // shown, whatever the frame holds.
  const QStringList sent = row_texts(*form.StringGridTx);
  for (int column = 0; column < 14; ++column) {
    QCOMPARE(cell(form.StringGridTx, column)[1], sent[column]);
  }

  // The order matters: the second reply must turn output 20 back to "desligada" and add inputs 2
  // to 4, so a state left over from the first would be caught.
  for (const Bytes& reply : {kInput1Output20, kInputs1To4}) {
    harness.arrive(reply);
    QVERIFY(harness.tick_poll());
    QCOMPARE(read(form.Label15, QAccessible::Description), QStringLiteral("14"));
    for (int column = 0; column < 14; ++column) {
      QCOMPARE(cell(form.StringGridRx, column)[1], QString::number(reply[column]));
    }
    for (int n = 1; n <= 20; ++n) {
      // Input n is bit n - 1 of the first byte: 1 makes just input 1 active, while 15, binary
      // 1111, makes inputs 1 to 4 active. Inputs 5 to 20 are expected inactive in both replies.
      const bool active = n <= 4 ? (reply[0] >> (n - 1)) & 1 : false;
      const bool on = n == 20 && reply[5] == 128;
      QCOMPARE(read(form.input_image(n), QAccessible::Description),
               active ? QStringLiteral("ativa") : QStringLiteral("inativa"));
      QCOMPARE(read(form.output_button(n), QAccessible::Description),
               on ? QStringLiteral("ligada") : QStringLiteral("desligada"));
    }
  }

  Bytes damaged = kInput1Output20;
  // Flips the lowest bit of the last byte, 125 to 124, and leaves the other bytes as they were, so
  // the check on the frame fails.
  damaged[13] ^= 1;
  harness.arrive(damaged);
  QVERIFY(harness.tick_poll());
  QCOMPARE(read(form.Label15, QAccessible::Description), QStringLiteral("Erro de CRC"));
  // The bytes of a rejected reply are still shown and read out, here 124 in the last cell.
  QCOMPARE(cell(form.StringGridRx, 13)[1], QString::number(damaged[13]));
  // The last good reply left input 1 active, and it still reads so after the error.
  QCOMPARE(read(form.input_image(1), QAccessible::Description), QStringLiteral("ativa"));
}

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
