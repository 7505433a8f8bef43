// A reply like the last one: the window draws nothing anew and decodes no picture again, while a
// picture file that changes, goes or turns bad still shows at the very next reply.

#include <sys/stat.h>

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QTest>

#include "protocol/bit_packing.hpp"
#include "protocol/status_frame.hpp"
#include "tests/window/picture_fixtures.hpp"
#include "tests/window/window_harness.hpp"
#include "tests/window/working_folder.hpp"
#include "window/picture_files.hpp"
#include "window/pictures/builtin_pictures.hpp"

using namespace kelvra::window;
using namespace kelvra::window::testing;

namespace {

// A good reply with the given inputs active and outputs on, numbered 1 to 20.
Bytes status(const QList<int>& inputs, const QList<int>& outputs) {
  kelvra::PackedBits input_bytes{};
  kelvra::PackedBits output_bytes{};
  for (const int n : inputs) kelvra::set_packed_bit(input_bytes, n, true);
  for (const int n : outputs) kelvra::set_packed_bit(output_bytes, n, true);
  const kelvra::Frame frame = kelvra::Monta_Retorno(input_bytes, output_bytes);
  return Bytes(frame.begin(), frame.end());
}

// Counts the paint events each widget of the application gets.
class PaintCounter : public QObject {
 public:
  PaintCounter() { qApp->installEventFilter(this); }
  ~PaintCounter() override { qApp->removeEventFilter(this); }
  PaintCounter(const PaintCounter&) = delete;
  PaintCounter& operator=(const PaintCounter&) = delete;

  int of(const QObject* widget) const { return counts_.value(widget); }
  void forget() { counts_.clear(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++counts_[watched];
    return false;
  }

 private:
  QHash<const QObject*, int> counts_;
};

// Lets the event loop carry out the drawing that the last steps asked for.
void let_draw() {
  QTest::qWait(50);
}

QColor input_colour(const TForm1& form, int n) {
  return middle_colour(form.input_image(n)->picture());
}
QColor output_colour(const TForm1& form, int n) {
  return middle_colour(form.output_button(n)->glyph());
}

}  // namespace

class UnchangedReplyTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void same_reply_draws_nothing();
  void one_input_changed_draws_that_input();
  void same_command_draws_no_sent_row();
  void kept_pictures_follow_their_files();
  void reply_opens_each_file_once();

 private:
  bool reply(const Bytes& bytes) {
    harness_->arrive(bytes);
    return harness_->tick_poll();
  }
  // How many paint events the display widgets got: indicators, byte rows, count.
  int display_paints() const;

  std::unique_ptr<WorkingFolder> pictures_;
  std::unique_ptr<WindowHarness> harness_;
  std::unique_ptr<PaintCounter> paints_;
};

void UnchangedReplyTest::init() {
  pictures_ = std::make_unique<WorkingFolder>();
  QVERIFY(pictures_->valid());
  harness_ = std::make_unique<WindowHarness>();
  QVERIFY(harness_->exposed);
  QVERIFY(harness_->open_port());
  paints_ = std::make_unique<PaintCounter>();
}

void UnchangedReplyTest::cleanup() {
  paints_.reset();
  harness_.reset();
  pictures_.reset();
}

int UnchangedReplyTest::display_paints() const {
  const TForm1& form = *harness_->form;
  int paints = paints_->of(form.Label15) + paints_->of(form.StringGridRx->viewport()) +
               paints_->of(form.StringGridTx->viewport());
  for (int n = 1; n <= 20; ++n) {
    paints += paints_->of(form.input_image(n)) + paints_->of(form.output_button(n));
  }
  return paints;
}

void UnchangedReplyTest::same_reply_draws_nothing() {
  TForm1& form = *harness_->form;
  const Bytes bytes = status({1, 7}, {2, 20});
  QVERIFY(reply(bytes));
  let_draw();
  // The first reply changes every indicator, the received row and the count: all are drawn.
  QVERIFY(paints_->of(form.input_image(1)) > 0);
  QVERIFY(paints_->of(form.output_button(20)) > 0);
  QVERIFY(paints_->of(form.StringGridRx->viewport()) > 0);
  QVERIFY(paints_->of(form.Label15) > 0);

  paints_->forget();
  QVERIFY(reply(bytes));
  let_draw();
  QCOMPARE(display_paints(), 0);
  // What is shown stays as it was, and the active inputs beep again.
  QCOMPARE(harness_->told.beeps, 4);
  QCOMPARE(form.Label15->text(), QStringLiteral("14"));
  QCOMPARE(row_texts(*form.StringGridRx), decimal_texts(bytes));
  for (int n = 1; n <= 20; ++n) {
    QCOMPARE(input_colour(form, n), n == 1 || n == 7 ? kEonColour : kEoffColour);
    QCOMPARE(output_colour(form, n), n == 2 || n == 20 ? kOnColour : kOffColour);
  }
  QVERIFY(harness_->told.boxes.empty());
}

void UnchangedReplyTest::one_input_changed_draws_that_input() {
  TForm1& form = *harness_->form;
  QVERIFY(reply(status({1}, {20})));
  let_draw();
  paints_->forget();
  QVERIFY(reply(status({1, 2}, {20})));
  let_draw();
  QVERIFY(paints_->of(form.input_image(2)) > 0);
  QVERIFY(paints_->of(form.StringGridRx->viewport()) > 0);
  for (int n = 1; n <= 20; ++n) {
    if (n != 2) QCOMPARE(paints_->of(form.input_image(n)), 0);
    QCOMPARE(paints_->of(form.output_button(n)), 0);
  }
  QCOMPARE(paints_->of(form.Label15), 0);
  QCOMPARE(input_colour(form, 2), kEonColour);
}

// The refresh sends the same status request that the opening sent.
void UnchangedReplyTest::same_command_draws_no_sent_row() {
  TForm1& form = *harness_->form;
  const QStringList sent = row_texts(*form.StringGridTx);
  QTest::mouseClick(form.Button3, Qt::LeftButton);
  let_draw();
  paints_->forget();
  QVERIFY(fire(*form.Timer2));
  let_draw();
  QCOMPARE(harness_->line->written.size(), std::size_t{2});
  QCOMPARE(paints_->of(form.StringGridTx->viewport()), 0);
  QCOMPARE(row_texts(*form.StringGridTx), sent);
}

// Once the files have settled, a reply opens them but decodes none again until one changes; a
// change of any kind shows at the very next reply.
void UnchangedReplyTest::kept_pictures_follow_their_files() {
  TForm1& form = *harness_->form;
  const Bytes zeros(14, 0);
  QVERIFY(::chmod(QFile::encodeName(QDir::currentPath()).constData(), 0755) == 0);
  wait_until_files_settled();
  QVERIFY(reply(zeros));
  QCOMPARE(form.pictures().decodes(), 2);
  QVERIFY(reply(zeros));
  QVERIFY(reply(zeros));
  QCOMPARE(form.pictures().decodes(), 2);

  const QColor replaced(200, 30, 30);
  QVERIFY(write_file(QStringLiteral("off.bmp"), bmp_file(solid_picture({16, 16}, replaced))));
  QVERIFY(reply(zeros));
  QCOMPARE(output_colour(form, 7), replaced);
  QVERIFY(harness_->told.boxes.empty());

  const QString eoff = pictures_->path(QStringLiteral("eoff.ico"));
  QVERIFY(::chmod("eoff.ico", 0) == 0);
  {
    const WithoutRootRights not_root;
    QVERIFY(reply(zeros));
  }
  QVERIFY(QFile::remove(QStringLiteral("eoff.ico")));
  QVERIFY(reply(zeros));
  QVERIFY(write_file(QStringLiteral("eoff.ico"), QByteArray("not a picture")));
  QVERIFY(reply(zeros));
  QVERIFY(reply(zeros));
  QStringList texts;
  for (const Box& box : harness_->told.boxes) texts << box.text;
  // Each reason once, the last one for as long as it lasts.
  QCOMPARE(texts,
           (QStringList{
               QStringLiteral("Cannot open file \"%1\". Permission denied.").arg(eoff),
               QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(eoff),
               QStringLiteral("Icon image is not valid."),
           }));
}

// A reply opens each picture file it needs once, however many indicators show it, and sees a file
// as it stands then: one written just before shows on all its indicators, and one that fails
// leaves all its indicators with the built-in picture and gives its box once.
void UnchangedReplyTest::reply_opens_each_file_once() {
  TForm1& form = *harness_->form;
  const Bytes some = status({1, 7}, {2, 20});
  const int before = form.pictures().opens();
  QVERIFY(reply(some));
  QCOMPARE(form.pictures().opens(), before + 4);
  QVERIFY(reply(Bytes(14, 0)));
  QCOMPARE(form.pictures().opens(), before + 4 + 2);

  const QColor replaced(200, 30, 30);
  QVERIFY(write_file(QStringLiteral("on.bmp"), bmp_file(solid_picture({16, 16}, replaced))));
  const int decodes = form.pictures().decodes();
  QVERIFY(reply(some));
  QCOMPARE(output_colour(form, 2), replaced);
  QCOMPARE(output_colour(form, 20), replaced);
  // At most once each of the four files, however lately written.
  QVERIFY(form.pictures().decodes() - decodes >= 1);
  QVERIFY(form.pictures().decodes() - decodes <= 4);
  QVERIFY(harness_->told.boxes.empty());

  QVERIFY(QFile::remove(QStringLiteral("on.bmp")));
  const QImage builtin_output = transparent_where_bottom_left(output_picture().toImage());
  const int opens = form.pictures().opens();
  for (int round = 0; round < 2; ++round) {
    QVERIFY(reply(status({1, 7}, {3, 20})));
    QCOMPARE(output_colour(form, 2), kOffColour);
    QCOMPARE(form.output_button(3)->glyph(), builtin_output);
    QCOMPARE(form.output_button(20)->glyph(), builtin_output);
  }
  QCOMPARE(form.pictures().opens(), opens + 2 * 4);
  const QString on = pictures_->path(QStringLiteral("on.bmp"));
  QStringList texts;
  for (const Box& box : harness_->told.boxes) texts << box.text;
  QCOMPARE(texts,
           QStringList(
               1, QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(on)));
}

QTEST_MAIN(UnchangedReplyTest)
#include "unchanged_reply_test.moc"
