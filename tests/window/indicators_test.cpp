// The indicators and the traffic rows: what each reply shows, in which order the pictures are
// read, and what a picture that cannot be read leaves behind.

#include <QFile>
#include <QTest>

#include "protocol/status_frame.hpp"
#include "tests/window/picture_fixtures.hpp"
#include "tests/window/window_harness.hpp"
#include "tests/window/working_folder.hpp"

using namespace kelvra::window;
using namespace kelvra::window::testing;

// Lets the data tables hold Bytes in a QVariant, for addColumn and QFETCH. The macro specialises a
// Qt template and so must stand outside every namespace.
Q_DECLARE_METATYPE(kelvra::testing::Bytes)

namespace {

// In a reply of fourteen bytes, 0 to 2 carry the inputs, 3 to 5 the outputs and the last two the
// check value. For all zeros the check value is zero as well, so this is a good reply with
// everything off.
const Bytes kZeros(14, 0);
const Bytes kInputs1To4{15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 194, 128};
// Input 1 is the lowest bit of byte 0, and output 20 the highest bit of byte 5, which is 128.
const Bytes kInput1Output20{1, 0, 0, 0, 0, 128, 0, 0, 0, 0, 0, 0, 72, 125};
// Byte 3 is 5, binary 101, which means outputs 1 and 3.
const Bytes kOutputs1And3{0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 31, 224};

Bytes frame_bytes(const kelvra::Frame& frame) {
  return Bytes(frame.begin(), frame.end());
}

// Takes one colour from the middle of the picture shown, so a test can tell which file it came
// from without comparing whole images.
QColor input_colour(const TForm1& form, int n) {
  return middle_colour(form.input_image(n)->picture());
}
QColor output_colour(const TForm1& form, int n) {
  return middle_colour(form.output_button(n)->glyph());
}

}  // namespace

class IndicatorsTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void opening_shows_first_command();
  void good_reply_data();
  void good_reply();
  void wrong_check_value();
  void tick_without_bytes_changes_nothing();
  void reply_in_two_parts();
  void short_reply_shows_what_came_data();
  void short_reply_shows_what_came();
  void missing_output_picture_shows_the_builtin_one();
  void missing_picture_told_once_while_the_refresh_runs();
  void missing_picture_never_needed();
  void wrong_content_data();
  void wrong_content();
  void replaced_picture_shows_at_next_reply();
  void input_picture_failing_part_way();
  void failure_reset_keeps_state_and_display();

 private:
  // Delivers the bytes, then runs the poll that reads them; only afterwards does the window show
  // the reply. The result tells whether the tick took place, not whether the reply was good.
  bool reply(const Bytes& bytes) {
    harness_->arrive(bytes);
    return harness_->tick_poll();
  }

  std::unique_ptr<WorkingFolder> pictures_;
  std::unique_ptr<WindowHarness> harness_;
  // The pictures the indicators start with, as the window shows them.
  QImage builtin_input_;
  QImage builtin_output_;
};

void IndicatorsTest::init() {
  pictures_ = std::make_unique<WorkingFolder>();
  QVERIFY(pictures_->valid());
  harness_ = std::make_unique<WindowHarness>();
  QVERIFY(harness_->exposed);
  builtin_input_ = harness_->form->input_image(1)->picture();
  builtin_output_ = harness_->form->output_button(1)->glyph();
  QVERIFY(harness_->open_port());
}

// The window goes first, while the folder it reads from still exists.
void IndicatorsTest::cleanup() {
  harness_.reset();
  pictures_.reset();
}

void IndicatorsTest::opening_shows_first_command() {
  const Bytes first{10, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 9, 163};
  // Exactly one command has been written, and the sent row below shows these same bytes in
  // decimal. The received row stays empty because no poll has run yet.
  QCOMPARE(harness_->line->written, std::vector<Bytes>{first});
  QCOMPARE(row_texts(*harness_->form->StringGridTx), decimal_texts(first));
  QCOMPARE(row_texts(*harness_->form->StringGridRx), QStringList(14, QString()));
  QCOMPARE(harness_->form->Label15->text(), QStringLiteral("Quantidade"));
}

void IndicatorsTest::good_reply_data() {
  QTest::addColumn<Bytes>("bytes");
  QTest::addColumn<QList<int>>("active_inputs");
  QTest::addColumn<QList<int>>("on_outputs");
  QTest::newRow("fourteen zeros") << kZeros << QList<int>{} << QList<int>{};
  QTest::newRow("inputs 1 to 4") << kInputs1To4 << QList<int>{1, 2, 3, 4} << QList<int>{};
  // 240 sets only bits 4 to 7 of byte 0. Just the low four bits of that byte stand for inputs, so
  // the reply is good and shows nothing active.
  QTest::newRow("high bits of byte 0 count for nothing")
      << Bytes{240, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 40} << QList<int>{} << QList<int>{};
  // Input 20 is the highest bit of byte 2.
  QTest::newRow("input 20") << Bytes{0, 0, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0, 138, 163}
                            << QList<int>{20} << QList<int>{};
  QTest::newRow("input 1, output 20") << kInput1Output20 << QList<int>{1} << QList<int>{20};
  QTest::newRow("outputs 1 and 3") << kOutputs1And3 << QList<int>{} << QList<int>{1, 3};
}

void IndicatorsTest::good_reply() {
  QFETCH(Bytes, bytes);
  QFETCH(QList<int>, active_inputs);
  QFETCH(QList<int>, on_outputs);
  TForm1& form = *harness_->form;

  QVERIFY(reply(bytes));
  // After a good reply the label gives the number of bytes received.
  QCOMPARE(form.Label15->text(), QStringLiteral("14"));
  QCOMPARE(row_texts(*form.StringGridRx), decimal_texts(bytes));
  // All twenty are checked, not only the active ones, so a reply that lights a wrong picture fails
  // too. St_Ret_Botao is indexed from 1, like the buttons.
  for (int n = 1; n <= 20; ++n) {
    QCOMPARE(input_colour(form, n), active_inputs.contains(n) ? kEonColour : kEoffColour);
    QCOMPARE(output_colour(form, n), on_outputs.contains(n) ? kOnColour : kOffColour);
    QCOMPARE(form.panel().state().St_Ret_Botao[n], on_outputs.contains(n) ? 1 : 0);
  }
  // One beep for each active input and none for outputs: four for "inputs 1 to 4", none for
  // "outputs 1 and 3".
  QCOMPARE(harness_->told.beeps, static_cast<int>(active_inputs.size()));
  QVERIFY(harness_->told.boxes.empty());
  QCOMPARE(form.panel().state().output_bytes(), (kelvra::PackedBits{bytes[3], bytes[4], bytes[5]}));

  // Every good reply beeps again for each active input, changed or not.
  QVERIFY(reply(bytes));
  QCOMPARE(harness_->told.beeps, static_cast<int>(2 * active_inputs.size()));
}

void IndicatorsTest::wrong_check_value() {
  TForm1& form = *harness_->form;
  // A good reply first, which leaves inputs 1 to 4 shown and four beeps counted. The damaged one
  // must then change neither.
  QVERIFY(reply(kInputs1To4));
  Bytes damaged = kInputs1To4;
  // The right last byte is 128, so 129 fails the check. The 8 in byte 1 is an input bit that must
  // not reach the pictures.
  damaged[13] = 129;
  damaged[1] = 8;
  QVERIFY(reply(damaged));
  // The received row shows the bytes as they came, even when the check value rejects them.
  QCOMPARE(row_texts(*form.StringGridRx), decimal_texts(damaged));
  QCOMPARE(form.Label15->text(), QStringLiteral("Erro de CRC"));
  for (int n = 1; n <= 20; ++n) {
    QCOMPARE(input_colour(form, n), n <= 4 ? kEonColour : kEoffColour);
  }
  QCOMPARE(harness_->told.beeps, 4);

  // An error does not stick: the next good reply restores the label and updates the pictures.
  QVERIFY(reply(kZeros));
  QCOMPARE(form.Label15->text(), QStringLiteral("14"));
  QCOMPARE(input_colour(form, 1), kEoffColour);
}

void IndicatorsTest::tick_without_bytes_changes_nothing() {
  TForm1& form = *harness_->form;
  // A tick before any reply leaves the label's starting text and the empty row alone.
  QVERIFY(harness_->tick_poll());
  QCOMPARE(form.Label15->text(), QStringLiteral("Quantidade"));
  QCOMPARE(row_texts(*form.StringGridRx), QStringList(14, QString()));

  QVERIFY(reply(kInput1Output20));
  const QStringList sent = row_texts(*form.StringGridTx);
  // Input 1 is active, so drawing it again would need this file and bring up a message box. With
  // the file gone, the empty box list below proves that a tick without bytes reads no picture.
  QVERIFY(QFile::remove(QStringLiteral("eon.ico")));
  QVERIFY(harness_->tick_poll());
  QCOMPARE(form.Label15->text(), QStringLiteral("14"));
  QCOMPARE(row_texts(*form.StringGridRx), decimal_texts(kInput1Output20));
  QCOMPARE(row_texts(*form.StringGridTx), sent);
  QCOMPARE(input_colour(form, 1), kEonColour);
  QCOMPARE(output_colour(form, 20), kOnColour);
  QCOMPARE(harness_->told.beeps, 1);
  QVERIFY(harness_->told.boxes.empty());
}

void IndicatorsTest::reply_in_two_parts() {
  TForm1& form = *harness_->form;
  // Parts of five and nine bytes arrive before one tick, which must join them into a single reply.
  harness_->arrive(Bytes(kInput1Output20.begin(), kInput1Output20.begin() + 5));
  harness_->arrive(Bytes(kInput1Output20.begin() + 5, kInput1Output20.end()));
  QVERIFY(harness_->tick_poll());
  QCOMPARE(form.Label15->text(), QStringLiteral("14"));
  QCOMPARE(row_texts(*form.StringGridRx), decimal_texts(kInput1Output20));
  QCOMPARE(input_colour(form, 1), kEonColour);
  QCOMPARE(output_colour(form, 20), kOnColour);
}

// A reply the line left short shows the bytes that came and empty cells for the rest, also where
// the zeros standing in for them would pass the check; it never passes.
void IndicatorsTest::short_reply_shows_what_came_data() {
  QTest::addColumn<Bytes>("bytes");
  QTest::newRow("thirteen zeros") << Bytes(13, 0);
  QTest::newRow("one zero") << Bytes(1, 0);
  QTest::newRow("three bytes") << Bytes{1, 2, 3};
}

void IndicatorsTest::short_reply_shows_what_came() {
  QFETCH(Bytes, bytes);
  TForm1& form = *harness_->form;
  QVERIFY(reply(kInput1Output20));
  QVERIFY(reply(bytes));
  QStringList shown = decimal_texts(bytes);
  while (shown.size() < 14) shown.append(QString());
  QCOMPARE(row_texts(*form.StringGridRx), shown);
  QCOMPARE(form.Label15->text(), QStringLiteral("Erro de CRC"));
  QCOMPARE(input_colour(form, 1), kEonColour);
  QCOMPARE(output_colour(form, 20), kOnColour);
  QCOMPARE(form.panel().state().St_Ret_Botao[20], 1);
}

// Outputs 1 and 3 need the missing "on.bmp": their buttons show the built-in picture, and the rest
// of the reply is shown and stored as if nothing were missing.
void IndicatorsTest::missing_output_picture_shows_the_builtin_one() {
  TForm1& form = *harness_->form;
  QVERIFY(reply(kInput1Output20));
  QVERIFY(QFile::remove(QStringLiteral("on.bmp")));

  QVERIFY(reply(kOutputs1And3));
  QCOMPARE(harness_->told.boxes.size(), std::size_t{1});
  const Box& box = harness_->told.boxes.front();
  QCOMPARE(box.icon, QMessageBox::Critical);
  QCOMPARE(box.text, QStringLiteral("Cannot open file \"%1\". No such file or directory.")
                         .arg(pictures_->path(QStringLiteral("on.bmp"))));
  for (int n = 1; n <= 20; ++n) QCOMPARE(input_colour(form, n), kEoffColour);
  const kelvra::panel::PanelState& state = form.panel().state();
  QCOMPARE(state.output_bytes(), (kelvra::PackedBits{5, 0, 0}));
  for (int n = 1; n <= 20; ++n) {
    const bool on = n == 1 || n == 3;
    QCOMPARE(state.St_Ret_Botao[n], on ? 1 : 0);
    if (on) {
      QCOMPARE(form.output_button(n)->glyph(), builtin_output_);
    } else {
      QCOMPARE(output_colour(form, n), kOffColour);
    }
  }
  QVERIFY(form.Timer1->isActive());
}

// With the refresh on, a missing picture is told at the first reply that needs it and not at the
// next nine; its indicators show the built-in picture meanwhile. Put back, it shows at the next
// reply; lost again, it is told again.
void IndicatorsTest::missing_picture_told_once_while_the_refresh_runs() {
  TForm1& form = *harness_->form;
  QTest::mouseClick(form.Button3, Qt::LeftButton);
  QVERIFY(QFile::remove(QStringLiteral("eoff.ico")));
  const QString missing = QStringLiteral("Cannot open file \"%1\". No such file or directory.")
                              .arg(pictures_->path(QStringLiteral("eoff.ico")));
  const Bytes input1 = frame_bytes(kelvra::Monta_Retorno({0x01, 0, 0}, {0x02, 0, 0}));
  const std::size_t written = harness_->line->written.size();
  for (int round = 1; round <= 10; ++round) {
    QVERIFY(fire(*form.Timer2));
    QCOMPARE(harness_->line->written.size(), written + static_cast<std::size_t>(round));
    QVERIFY(reply(input1));
    QCOMPARE(harness_->told.boxes.size(), std::size_t{1});
    QCOMPARE(input_colour(form, 1), kEonColour);
    for (int n = 2; n <= 20; ++n) QCOMPARE(form.input_image(n)->picture(), builtin_input_);
    QCOMPARE(output_colour(form, 2), kOnColour);
    QCOMPARE(form.panel().state().St_Ret_Botao[2], 1);
    QCOMPARE(harness_->told.beeps, round);
  }
  QCOMPARE(harness_->told.boxes.front().text, missing);

  QVERIFY(write_file(QStringLiteral("eoff.ico"), ico_file({solid_picture({32, 32}, kEoffColour)})));
  QVERIFY(fire(*form.Timer2));
  QVERIFY(reply(input1));
  for (int n = 2; n <= 20; ++n) QCOMPARE(input_colour(form, n), kEoffColour);
  QCOMPARE(harness_->told.boxes.size(), std::size_t{1});

  QVERIFY(QFile::remove(QStringLiteral("eoff.ico")));
  QVERIFY(fire(*form.Timer2));
  QVERIFY(reply(input1));
  QVERIFY(fire(*form.Timer2));
  QVERIFY(reply(input1));
  QCOMPARE(harness_->told.boxes.size(), std::size_t{2});
  QCOMPARE(harness_->told.boxes.back().text, missing);
  QCOMPARE(form.input_image(2)->picture(), builtin_input_);
}

void IndicatorsTest::missing_picture_never_needed() {
  TForm1& form = *harness_->form;
  // No input is active in the replies below, so the file for active inputs is not opened and its
  // absence goes unnoticed. The second reply shows that this also holds when pictures are already
  // displayed.
  QVERIFY(QFile::remove(QStringLiteral("eon.ico")));
  QVERIFY(reply(kOutputs1And3));
  QVERIFY(reply(kOutputs1And3));
  QVERIFY(harness_->told.boxes.empty());
  QCOMPARE(output_colour(form, 1), kOnColour);
  QCOMPARE(output_colour(form, 3), kOnColour);
  QCOMPARE(output_colour(form, 20), kOffColour);
}

void IndicatorsTest::wrong_content_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<QString>("text");
  // A valid bitmap, used whole as the wrong kind of file for an icon and cut short as a damaged
  // one.
  const QByteArray bitmap = bmp_file(solid_picture({16, 16}, Qt::red));
  QTest::newRow("text as icon") << "eoff.ico" << QByteArray("not a picture")
                                << "Icon image is not valid.";
  QTest::newRow("bitmap as icon") << "eoff.ico" << bitmap << "Icon image is not valid.";
  QTest::newRow("empty icon") << "eoff.ico" << QByteArray() << "Icon image is not valid.";
  QTest::newRow("icon as bitmap") << "off.bmp" << ico_file({solid_picture({16, 16}, Qt::red)})
                                  << "Bitmap image is not valid.";
  // Forty bytes end inside the headers, which take 54 bytes in a bitmap file, so no picture data
  // is left.
  QTest::newRow("cut bitmap") << "off.bmp" << bitmap.left(40) << "Bitmap image is not valid.";
}

void IndicatorsTest::wrong_content() {
  QFETCH(QString, file);
  QFETCH(QByteArray, content);
  QFETCH(QString, text);
  QVERIFY(write_file(file, content));
  // With everything off, this reply needs both "eoff.ico" and "off.bmp", so whichever file was
  // spoiled is read. Many controls use it, but only one box appears because the tick ends at the
  // first failure.
  QVERIFY(reply(kZeros));
  QCOMPARE(harness_->told.boxes.size(), std::size_t{1});
  QCOMPARE(harness_->told.boxes.front().icon, QMessageBox::Critical);
  QCOMPARE(harness_->told.boxes.front().text, text);
}

void IndicatorsTest::replaced_picture_shows_at_next_reply() {
  TForm1& form = *harness_->form;
  QVERIFY(reply(kZeros));
  QCOMPARE(input_colour(form, 7), kEoffColour);
  QCOMPARE(output_colour(form, 7), kOffColour);
  // Different from all the fixture colours, so it can only come from the new files.
  const QColor replaced(200, 30, 30);
  QVERIFY(write_file(QStringLiteral("eoff.ico"), ico_file({solid_picture({32, 32}, replaced)})));
  QVERIFY(write_file(QStringLiteral("off.bmp"), bmp_file(solid_picture({16, 16}, replaced))));
  // The same reply again: the state has not changed, yet the new pictures appear, because the
  // files are read at each reply and not kept from the one before.
  QVERIFY(reply(kZeros));
  QCOMPARE(input_colour(form, 7), replaced);
  QCOMPARE(output_colour(form, 7), replaced);
}

// Inputs 1 and 2 active, the others inactive: with "eoff.ico" missing, inputs 3 to 20 show the
// built-in picture, and the inputs before and the outputs after them are shown as usual.
void IndicatorsTest::input_picture_failing_part_way() {
  TForm1& form = *harness_->form;
  QVERIFY(reply(frame_bytes(kelvra::Monta_Retorno({0x0C, 0, 0}, {0, 0, 0x80}))));
  QVERIFY(QFile::remove(QStringLiteral("eoff.ico")));
  harness_->told.beeps = 0;

  QVERIFY(reply(frame_bytes(kelvra::Monta_Retorno({0x03, 0, 0}, {0x05, 0, 0}))));
  QCOMPARE(harness_->told.boxes.size(), std::size_t{1});
  QCOMPARE(harness_->told.boxes.front().text,
           QStringLiteral("Cannot open file \"%1\". No such file or directory.")
               .arg(pictures_->path(QStringLiteral("eoff.ico"))));
  QCOMPARE(harness_->told.beeps, 2);
  for (int n = 1; n <= 20; ++n) {
    if (n <= 2) {
      QCOMPARE(input_colour(form, n), kEonColour);
    } else {
      QCOMPARE(form.input_image(n)->picture(), builtin_input_);
    }
  }
  const kelvra::panel::PanelState& state = form.panel().state();
  QCOMPARE(state.output_bytes(), (kelvra::PackedBits{5, 0, 0}));
  for (int n = 1; n <= 20; ++n) {
    const bool on = n == 1 || n == 3;
    QCOMPARE(state.St_Ret_Botao[n], on ? 1 : 0);
    QCOMPARE(output_colour(form, n), on ? kOnColour : kOffColour);
  }
  QVERIFY(form.Timer1->isActive());
}

// A failed read changes neither the panel state nor anything shown; a new opening then writes its
// request into the sent row (with its own check value) and leaves the rest as it was.
void IndicatorsTest::failure_reset_keeps_state_and_display() {
  TForm1& form = *harness_->form;
  QVERIFY(reply(kInput1Output20));
  // Gives the state a pressed button, number 3, and changes the sent row, so a reset to starting
  // values would be seen.
  QTest::mouseClick(form.SpeedButton3, Qt::LeftButton);
  Bytes damaged = kInputs1To4;
  // Flips the lowest bit of the check value, 128 to 129. The label then shows the error, which
  // must also survive the failed read.
  damaged[13] ^= 1;
  QVERIFY(reply(damaged));
  QCOMPARE(form.Label15->text(), QStringLiteral("Erro de CRC"));

  // A copy, not a reference: the panel's state must not change it while the test goes on.
  const kelvra::panel::PanelState before = form.panel().state();
  QCOMPARE(before.Num_Botao, 3);
  const QStringList sent = row_texts(*form.StringGridTx);
  const QStringList received = row_texts(*form.StringGridRx);
  std::vector<QImage> inputs, outputs;
  for (int n = 1; n <= 20; ++n) {
    inputs.push_back(form.input_image(n)->picture());
    outputs.push_back(form.output_button(n)->glyph());
  }
  // Leaves out the sent row, Num_Botao and CRC. Those are compared separately after the failed
  // read, because opening the port again may change them.
  const auto unchanged_but_sent_row = [&] {
    const kelvra::panel::PanelState& now = form.panel().state();
    QCOMPARE(now.St_Ret_Botao, before.St_Ret_Botao);
    QCOMPARE(now.St_Botao, before.St_Botao);
    QCOMPARE(now.output_bytes(), before.output_bytes());
    QCOMPARE(row_texts(*form.StringGridRx), received);
    QCOMPARE(form.Label15->text(), QStringLiteral("Erro de CRC"));
    for (int n = 1; n <= 20; ++n) {
      // The saved pictures start at index 0, the inputs and outputs at 1.
      QCOMPARE(form.input_image(n)->picture(), inputs[static_cast<std::size_t>(n - 1)]);
      QCOMPARE(form.output_button(n)->glyph(), outputs[static_cast<std::size_t>(n - 1)]);
    }
  };

  // From here on the line reports a hang-up, so the next poll fails and shows one message box.
  harness_->line->hung_up = true;
  QVERIFY(harness_->tick_poll());
  QCOMPARE(harness_->told.boxes.size(), std::size_t{1});
  QCOMPARE(form.panel().state().Num_Botao, before.Num_Botao);
  QCOMPARE(form.panel().state().CRC, before.CRC);
  QCOMPARE(row_texts(*form.StringGridTx), sent);
  unchanged_but_sent_row();

  // The line works again, and opening the port once more sends a new request.
  harness_->line->hung_up = false;
  QVERIFY(harness_->open_port());
  // The last bytes written to the line and the sent row must agree. The next check makes sure that
  // this is a new request and not the old row left standing.
  QCOMPARE(row_texts(*form.StringGridTx), decimal_texts(harness_->line->written.back()));
  QVERIFY(row_texts(*form.StringGridTx) != sent);
  unchanged_but_sent_row();
}

QTEST_MAIN(IndicatorsTest)
#include "indicators_test.moc"
