// Indicator picture files that are empty, cut short, huge, of the wrong kind or no file at all:
// each gives one clear error box at the reply that first needs it, the indicators that need it keep
// the built-in picture while the rest of the reply is shown, and nothing hangs, crashes or takes
// memory out of proportion.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <QtEndian>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "protocol/status_frame.hpp"
#include "tests/window/picture_fixtures.hpp"
#include "tests/window/window_harness.hpp"
#include "tests/window/working_folder.hpp"

using namespace kelvra::window;
using namespace kelvra::window::testing;

namespace {

// Puts the bad file in place under the given name, in the working directory.
using MakeFile = std::function<bool(const QString& name)>;

MakeFile content(const QByteArray& bytes) {
  return [bytes](const QString& name) { return write_file(name, bytes); };
}

QByteArray bitmap() {
  return bmp_file(solid_picture({16, 16}, Qt::red));
}

QByteArray icon() {
  return ico_file({solid_picture({16, 16}, Qt::red)});
}

QByteArray png() {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  solid_picture({16, 16}, Qt::red).save(&buffer, "PNG");
  return bytes;
}

QByteArray noise(qsizetype size) {
  QByteArray bytes(size, '\0');
  QRandomGenerator(2024).fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                   size / qsizetype{sizeof(quint32)});
  return bytes;
}

// A bitmap whose header claims a size that its few bytes of pixels do not hold.
QByteArray bitmap_claiming(qint32 width, qint32 height) {
  constexpr qsizetype kWidthField = 14 + 4;  // past the file header and the info header's size
  QByteArray bytes = bitmap();
  qToLittleEndian(width, bytes.data() + kWidthField);
  qToLittleEndian(height, bytes.data() + kWidthField + 4);
  return bytes;
}

QByteArray icon_directory_claiming(quint16 entries) {
  QByteArray bytes(6, '\0');
  qToLittleEndian<quint16>(1, bytes.data() + 2);
  qToLittleEndian(entries, bytes.data() + 4);
  return bytes;
}

bool make_folder(const QString& name) {
  return QDir().mkdir(name);
}

bool make_fifo(const QString& name) {
  return QFile::remove(name) && ::mkfifo(QFile::encodeName(name).constData(), 0600) == 0;
}

bool make_symlink(const QString& name, const char* target) {
  return QFile::remove(name) && ::symlink(target, QFile::encodeName(name).constData()) == 0;
}

// Should the open of a FIFO ever wait for a writer again, this writer comes after a few seconds
// and lets it go on, so that the test fails instead of hanging.
class LateWriter {
 public:
  explicit LateWriter(const QString& fifo) : path_(QFile::encodeName(fifo)) {
    thread_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      if (done_changed_.wait_for(lock, std::chrono::seconds(5), [this] { return done_; })) return;
      const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    });
  }
  ~LateWriter() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_one();
    thread_.join();
  }
  LateWriter(const LateWriter&) = delete;
  LateWriter& operator=(const LateWriter&) = delete;

 private:
  QByteArray path_;
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread thread_;
};

long peak_resident_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

const QString kIconNotValid = QStringLiteral("Icon image is not valid.");
const QString kBitmapNotValid = QStringLiteral("Bitmap image is not valid.");

// The reply whose handling needs `file` first: at input 1 for the icons, at output 1 for the
// bitmaps. Input 2 and output 2 are on where the file allows, so that a step run past the failing
// load would show.
Bytes reply_needing(const QString& file) {
  kelvra::PackedBits inputs{0x02, 0, 0};
  kelvra::PackedBits outputs{0x02, 0, 0};
  if (file == QLatin1String("eon.ico")) inputs = {0x01, 0, 0};
  if (file == QLatin1String("on.bmp")) outputs = {0x01, 0, 0};
  const kelvra::Frame frame = kelvra::Monta_Retorno(inputs, outputs);
  return Bytes(frame.begin(), frame.end());
}

}  // namespace

Q_DECLARE_METATYPE(MakeFile)

class PictureRobustnessTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void bad_file_data();
  void bad_file();

 private:
  std::unique_ptr<WorkingFolder> pictures_;
  std::unique_ptr<WindowHarness> harness_;
};

void PictureRobustnessTest::init() {
  pictures_ = std::make_unique<WorkingFolder>();
  QVERIFY(pictures_->valid());
  harness_ = std::make_unique<WindowHarness>();
  QVERIFY(harness_->exposed);
  QVERIFY(harness_->open_port());
}

void PictureRobustnessTest::cleanup() {
  harness_.reset();
  pictures_.reset();
}

// `text` is the whole box text; "%1" in it stands for the file's full path.
void PictureRobustnessTest::bad_file_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<MakeFile>("make");
  QTest::addColumn<QString>("text");
  const QString cannot_open = QStringLiteral("Cannot open file \"%1\". ");

  QTest::newRow("empty icon") << "eon.ico" << content({}) << kIconNotValid;
  QTest::newRow("empty bitmap") << "off.bmp" << content({}) << kBitmapNotValid;

  QTest::newRow("half an icon") << "eoff.ico" << content(icon().left(icon().size() / 2))
                                << kIconNotValid;
  QTest::newRow("half a bitmap") << "on.bmp" << content(bitmap().left(bitmap().size() / 2))
                                 << kBitmapNotValid;
  QTest::newRow("bitmap short of its last row")
      << "off.bmp" << content(bitmap().chopped(1)) << kBitmapNotValid;
  QTest::newRow("icon short of its last byte")
      << "eoff.ico" << content(icon().chopped(1)) << kIconNotValid;
  QTest::newRow("icon directory and entry only")
      << "eon.ico" << content(icon().left(6 + 16)) << kIconNotValid;
  QTest::newRow("bitmap headers only")
      << "off.bmp" << content(bitmap().left(14 + 40)) << kBitmapNotValid;
  QTest::newRow("bitmap file header only")
      << "on.bmp" << content(bitmap().left(14)) << kBitmapNotValid;

  QTest::newRow("bitmap claiming 30000 x 30000")
      << "off.bmp" << content(bitmap_claiming(30000, 30000)) << kBitmapNotValid;
  QTest::newRow("icon directory claiming 255 entries")
      << "eoff.ico" << content(icon_directory_claiming(255)) << kIconNotValid;
  QTest::newRow("20 MB of noise as icon") << "eon.ico" << content(noise(20 << 20)) << kIconNotValid;
  QTest::newRow("20 MB of noise as bitmap")
      << "on.bmp" << content(noise(20 << 20)) << kBitmapNotValid;

  QTest::newRow("PNG named .ico") << "eoff.ico" << content(png()) << kIconNotValid;
  QTest::newRow("bitmap named .ico") << "eon.ico" << content(bitmap()) << kIconNotValid;
  QTest::newRow("icon named .bmp") << "off.bmp" << content(icon()) << kBitmapNotValid;
  QTest::newRow("text named .ico") << "eoff.ico" << content("eoff\n") << kIconNotValid;
  QTest::newRow("text named .bmp") << "on.bmp" << content("on\n") << kBitmapNotValid;

  QTest::newRow("directory named on.bmp") << "on.bmp" << MakeFile([](const QString& name) {
    return QFile::remove(name) && make_folder(name);
  }) << cannot_open + QStringLiteral("Is a directory.");
  QTest::newRow("FIFO named eon.ico")
      << "eon.ico" << MakeFile(make_fifo) << cannot_open + QStringLiteral("Not a regular file.");
  // Any device is refused before it is read; this one reads empty, so that a regression fails the
  // row instead of reading without end as /dev/zero would.
  QTest::newRow("device behind eoff.ico")
      << "eoff.ico" << MakeFile([](const QString& name) { return make_symlink(name, "/dev/null"); })
      << cannot_open + QStringLiteral("Not a regular file.");
  QTest::newRow("symbolic link loop")
      << "off.bmp" << MakeFile([](const QString& name) { return make_symlink(name, "off.bmp"); })
      << cannot_open + QStringLiteral("Too many levels of symbolic links.");
}

void PictureRobustnessTest::bad_file() {
  QFETCH(QString, file);
  QFETCH(MakeFile, make);
  QFETCH(QString, text);
  TForm1& form = *harness_->form;
  QVERIFY(make(file));
  const LateWriter unblocker(file);

  QImage inputs_before[kelvra::kPoints + 1];
  QImage outputs_before[kelvra::kPoints + 1];
  for (int n = 1; n <= kelvra::kPoints; ++n) {
    inputs_before[n] = form.input_image(n)->picture();
    outputs_before[n] = form.output_button(n)->glyph();
  }
  const long peak_before = peak_resident_kib();
  QElapsedTimer took;
  took.start();
  const Bytes reply = reply_needing(file);
  harness_->arrive(reply);
  QVERIFY(harness_->tick_poll());

  QVERIFY2(took.elapsed() < 4000, "the tick held the window for seconds");
  QVERIFY(peak_resident_kib() - peak_before < 200 * 1024);
  QCOMPARE(harness_->told.boxes.size(), std::size_t{1});
  QCOMPARE(harness_->told.boxes.front().icon, QMessageBox::Critical);
  QCOMPARE(harness_->told.boxes.front().text,
           text.contains(QLatin1String("%1")) ? text.arg(pictures_->path(file)) : text);
  QVERIFY(form.Timer1->isActive());

  // Only the indicator that needs the file shows the built-in picture, the one it had; the rest of
  // the reply is shown and stored.
  const kelvra::panel::PanelState& state = form.panel().state();
  const int active_input = file == QLatin1String("eon.ico") ? 1 : 2;
  const int on_output = file == QLatin1String("on.bmp") ? 1 : 2;
  QCOMPARE(harness_->told.beeps, 1);
  QCOMPARE(state.output_bytes(), (kelvra::PackedBits{reply[3], reply[4], reply[5]}));
  for (int n = 1; n <= kelvra::kPoints; ++n) {
    const bool active = n == active_input;
    const bool on = n == on_output;
    if (file == (active ? QLatin1String("eon.ico") : QLatin1String("eoff.ico"))) {
      QCOMPARE(form.input_image(n)->picture(), inputs_before[n]);
    } else {
      QCOMPARE(middle_colour(form.input_image(n)->picture()), active ? kEonColour : kEoffColour);
    }
    if (file == (on ? QLatin1String("on.bmp") : QLatin1String("off.bmp"))) {
      QCOMPARE(form.output_button(n)->glyph(), outputs_before[n]);
    } else {
      QCOMPARE(middle_colour(form.output_button(n)->glyph()), on ? kOnColour : kOffColour);
    }
    QCOMPARE(state.St_Ret_Botao[n], on ? 1 : 0);
  }
}

QTEST_MAIN(PictureRobustnessTest)
#include "picture_robustness_test.moc"
