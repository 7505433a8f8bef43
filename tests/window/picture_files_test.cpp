// Reading the indicator pictures: the file's own errors, the choice among an icon's images, the
// bitmap as one image and the transparent colour of a button's picture.

#include "window/picture_files.hpp"

#include <QDir>
#include <QImageReader>
#include <QTest>

#include "tests/window/picture_fixtures.hpp"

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
    folder_ = std::make_unique<PictureFolder>();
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

 private:
  std::unique_ptr<PictureFolder> folder_;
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

QTEST_MAIN(PictureFilesTest)
#include "picture_files_test.moc"
