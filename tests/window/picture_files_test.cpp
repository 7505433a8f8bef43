// Reading the indicator pictures: the file's own errors, the choice among an icon's images, the
// bitmap as one image, the transparent colour of a button's picture, and the pictures kept between
// loads until their file changes.

#include "window/picture_files.hpp"

#include <sys/stat.h>

#include <QDir>
#include <QImageReader>
#include <QTest>
#include <cstdio>
#include <functional>

#include "tests/window/picture_fixtures.hpp"
#include "tests/window/working_folder.hpp"

using namespace kelvra::window;
using namespace kelvra::window::testing;

namespace {

QString error_of(const std::function<void()>& load) {
  try {
    load();
  } catch (const PictureError& error) {
    return QString::fromStdString(error.what());
  }
  return QString();
}

}  // namespace

class PictureFilesTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    folder_ = std::make_unique<WorkingFolder>();
    QVERIFY(folder_->valid());
  }
  void cleanup() { folder_.reset(); }

  void icon_reader_installed();
  void missing_file_named_by_full_path();
  void folder_in_place_of_file();
  void icon_image_chosen_data();
  void icon_image_chosen();
  void icon_keeps_its_alpha();
  void bitmap_read_whole();
  void transparent_where_bottom_left_colour_is();
  void kept_picture_decoded_again_only_when_changed();
  void file_written_again_at_once_shows();
  void reply_looks_at_each_file_once();

 private:
  std::unique_ptr<WorkingFolder> folder_;
};

void PictureFilesTest::icon_reader_installed() {
  QVERIFY(QImageReader::supportedImageFormats().contains("ico"));
  QVERIFY(QImageReader::supportedImageFormats().contains("bmp"));
}

void PictureFilesTest::missing_file_named_by_full_path() {
  for (const QString& name : {QStringLiteral("missing.ico"), QStringLiteral("missing.bmp")}) {
    const QString error = error_of([&name] {
      if (name.endsWith(QLatin1String(".ico"))) {
        load_icon_file(name);
      } else {
        load_bitmap_file(name);
      }
    });
    QCOMPARE(error, QStringLiteral("Cannot open file \"%1\". No such file or directory")
                        .arg(folder_->path(name)));
  }
}

void PictureFilesTest::folder_in_place_of_file() {
  QVERIFY(QDir().mkdir(QStringLiteral("folder.ico")));
  const QString error = error_of([] { load_icon_file(QStringLiteral("folder.ico")); });
  QVERIFY2(
      error.contains(QStringLiteral("\"%1\"").arg(folder_->path(QStringLiteral("folder.ico")))),
      qPrintable(error));
}

void PictureFilesTest::icon_image_chosen_data() {
  QTest::addColumn<QList<int>>("sizes");
  QTest::addColumn<int>("shown");
  QTest::newRow("one image") << QList<int>{32} << 32;
  QTest::newRow("largest that fits 33") << QList<int>{16, 32, 48} << 32;
  QTest::newRow("order does not matter") << QList<int>{48, 16, 24, 32} << 32;
  QTest::newRow("33 itself fits") << QList<int>{33, 16, 64} << 33;
  QTest::newRow("none fits: smallest") << QList<int>{96, 48, 64} << 48;
}

// Each image has its own colour, so the picture returned tells which was chosen.
void PictureFilesTest::icon_image_chosen() {
  QFETCH(QList<int>, sizes);
  QFETCH(int, shown);
  std::vector<QImage> images;
  for (const int size : sizes) {
    images.push_back(solid_picture({size, size}, QColor(size, 255 - size, 100)));
  }
  QVERIFY(write_file(QStringLiteral("many.ico"), ico_file(images)));
  const QImage picture = load_icon_file(QStringLiteral("many.ico"));
  QCOMPARE(picture.size(), QSize(shown, shown));
  QCOMPARE(middle_colour(picture), QColor(shown, 255 - shown, 100));
}

void PictureFilesTest::icon_keeps_its_alpha() {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  image.setPixelColor(16, 16, QColor(10, 20, 30));
  QVERIFY(write_file(QStringLiteral("alpha.ico"), ico_file({image})));
  const QImage picture = load_icon_file(QStringLiteral("alpha.ico"));
  QCOMPARE(qAlpha(picture.pixel(0, 0)), 0);
  QCOMPARE(picture.pixelColor(16, 16), QColor(10, 20, 30));
}

void PictureFilesTest::bitmap_read_whole() {
  // A wide strip, which a button could take for several state images: it stays one picture.
  QImage strip(64, 16, QImage::Format_RGB32);
  strip.fill(Qt::blue);
  QVERIFY(write_file(QStringLiteral("strip.bmp"), bmp_file(strip)));
  const QImage picture = load_bitmap_file(QStringLiteral("strip.bmp"));
  QCOMPARE(picture.size(), QSize(64, 16));
}

void PictureFilesTest::transparent_where_bottom_left_colour_is() {
  QImage picture = solid_picture({8, 8}, Qt::yellow, Qt::magenta);
  picture.setPixelColor(7, 0, Qt::magenta);
  picture.setPixelColor(3, 3, QColor(255, 0, 254));
  const QImage shown = transparent_where_bottom_left(picture);
  QCOMPARE(qAlpha(shown.pixel(0, 7)), 0);
  QCOMPARE(qAlpha(shown.pixel(7, 0)), 0);
  QCOMPARE(shown.pixelColor(3, 3), QColor(255, 0, 254));
  QCOMPARE(shown.pixelColor(4, 4), QColor(Qt::yellow));
  QVERIFY(transparent_where_bottom_left(QImage()).isNull());
}

// Every way of changing a file shows at the very next load, a file that fails fails again at every
// load, and an unchanged file is opened but not decoded again.
void PictureFilesTest::kept_picture_decoded_again_only_when_changed() {
  const QColor before(10, 120, 10);
  const QColor after(200, 40, 40);
  const QByteArray icon_before = ico_file({solid_picture({32, 32}, before)});
  const QByteArray icon_after = ico_file({solid_picture({32, 32}, after)});
  QCOMPARE(icon_after.size(), icon_before.size());
  struct Case {
    QString file;
    std::function<bool()> change;
    QColor shown;   // when the load succeeds
    QString error;  // when it fails
  };
  const auto path = [this](const char* name) { return folder_->path(QLatin1String(name)); };
  const std::vector<Case> cases = {
      {"unchanged.ico", [] { return true; }, before, {}},
      {"rewritten.ico",
       [&] { return write_file(QStringLiteral("rewritten.ico"), icon_after); },
       after,
       {}},
      {"renamed over.ico",
       [&] {
         return write_file(QStringLiteral("new.ico"), icon_after) &&
                ::rename("new.ico", "renamed over.ico") == 0;
       },
       after,
       {}},
      {"removed.ico",
       [] { return QFile::remove(QStringLiteral("removed.ico")); },
       {},
       QStringLiteral("Cannot open file \"%1\". No such file or directory")
           .arg(path("removed.ico"))},
      {"unreadable.ico",
       [] { return ::chmod("unreadable.ico", 0) == 0; },
       {},
       QStringLiteral("Cannot open file \"%1\". Permission denied").arg(path("unreadable.ico"))},
      {"damaged.ico",
       [&] { return write_file(QStringLiteral("damaged.ico"), icon_before.left(30)); },
       {},
       QStringLiteral("Icon image is not valid")},
  };
  for (const Case& c : cases) QVERIFY(write_file(c.file, icon_before));
  QVERIFY(write_file(QStringLiteral("rewritten.bmp"), bmp_file(solid_picture({16, 16}, before))));
  // The folder is opened to everyone, so that only the file's own mode can refuse it.
  QVERIFY(::chmod(QFile::encodeName(QDir::currentPath()).constData(), 0755) == 0);
  wait_until_files_settled();

  PictureFiles pictures;
  const int all = static_cast<int>(cases.size()) + 1;
  for (int load = 0; load < 2; ++load) {
    for (const Case& c : cases) QCOMPARE(middle_colour(pictures.icon(c.file)), before);
    QCOMPARE(middle_colour(pictures.bitmap(QStringLiteral("rewritten.bmp"))), before);
    QCOMPARE(pictures.decodes(), all);
  }

  for (const Case& c : cases) QVERIFY2(c.change(), qPrintable(c.file));
  QVERIFY(write_file(QStringLiteral("rewritten.bmp"), bmp_file(solid_picture({16, 16}, after))));
  const WithoutRootRights not_root;
  for (int load = 0; load < 2; ++load) {
    for (const Case& c : cases) {
      QString error;
      QColor shown;
      try {
        shown = middle_colour(pictures.icon(c.file));
      } catch (const PictureError& e) {
        error = QString::fromStdString(e.what());
      }
      QCOMPARE(error, c.error);
      if (c.error.isEmpty()) QCOMPARE(shown, c.shown);
    }
    QCOMPARE(middle_colour(pictures.bitmap(QStringLiteral("rewritten.bmp"))), after);
  }
  // Twice each the three files written again and the damaged one, which lately changed files are;
  // never the unchanged one, nor a file that cannot be opened.
  QCOMPARE(pictures.decodes(), all + 2 * 4);
}

// A file written again within the step of the clock that times files keeps its times: with the
// same size it would keep its key, so a file that changed so lately is not kept at all.
void PictureFilesTest::file_written_again_at_once_shows() {
  PictureFiles pictures;
  for (int round = 0; round < 20; ++round) {
    const QColor colour(round * 10, 100, 200 - round * 10);
    QVERIFY(write_file(QStringLiteral("often.ico"), ico_file({solid_picture({32, 32}, colour)})));
    QCOMPARE(middle_colour(pictures.icon(QStringLiteral("often.ico"))), colour);
  }
}

// Within a reply a file is opened at its first load only, and later loads show what that one saw,
// even of a file changed meanwhile; the next reply looks again. A load that fails fails alike for
// the rest of the reply without opening the file again, and again at every reply. Outside a reply
// every load opens.
void PictureFilesTest::reply_looks_at_each_file_once() {
  const QColor first(10, 120, 10);
  const QColor second(200, 40, 40);
  QVERIFY(write_file(QStringLiteral("a.ico"), ico_file({solid_picture({32, 32}, first)})));
  QVERIFY(write_file(QStringLiteral("a.bmp"), bmp_file(solid_picture({16, 16}, first))));
  PictureFiles pictures;
  for (int load = 0; load < 3; ++load) pictures.icon(QStringLiteral("a.ico"));
  QCOMPARE(pictures.opens(), 3);

  pictures.begin_reply();
  for (int load = 0; load < 20; ++load) {
    QCOMPARE(middle_colour(pictures.icon(QStringLiteral("a.ico"))), first);
    QCOMPARE(middle_colour(pictures.bitmap(QStringLiteral("a.bmp"))), first);
  }
  QCOMPARE(pictures.opens(), 3 + 2);
  QVERIFY(write_file(QStringLiteral("a.ico"), ico_file({solid_picture({32, 32}, second)})));
  QCOMPARE(middle_colour(pictures.icon(QStringLiteral("a.ico"))), first);

  pictures.begin_reply();
  QCOMPARE(middle_colour(pictures.icon(QStringLiteral("a.ico"))), second);
  QCOMPARE(middle_colour(pictures.icon(QStringLiteral("a.ico"))), second);
  QCOMPARE(pictures.opens(), 3 + 2 + 1);

  QVERIFY(QFile::remove(QStringLiteral("a.ico")));
  const QString missing = QStringLiteral("Cannot open file \"%1\". No such file or directory")
                              .arg(folder_->path(QStringLiteral("a.ico")));
  for (int reply = 0; reply < 2; ++reply) {
    pictures.begin_reply();
    QCOMPARE(error_of([&] { pictures.icon(QStringLiteral("a.ico")); }), missing);
    QCOMPARE(middle_colour(pictures.bitmap(QStringLiteral("a.bmp"))), first);
    QCOMPARE(error_of([&] { pictures.icon(QStringLiteral("a.ico")); }), missing);
  }
  QCOMPARE(pictures.opens(), 3 + 2 + 1 + 2 * 2);
}

QTEST_MAIN(PictureFilesTest)
#include "picture_files_test.moc"
