#include "window/picture_files.hpp"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace kelvra::window {

namespace {

constexpr int kImageAreaSize = 33;

QByteArray read_picture_file(const QString& name) {
  QFile file(name);
  const auto fail = [&name, &file](const char* what) {
    return PictureError(
        QStringLiteral("%1 \"%2\". %3")
            .arg(QLatin1String(what), QFileInfo(name).absoluteFilePath(), file.errorString())
            .toStdString());
  };
  if (!file.open(QIODevice::ReadOnly)) throw fail("Cannot open file");
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) throw fail("Cannot read file");
  return bytes;
}

// Without Qt's image format plugin for icons every icon would look damaged; say what is missing.
void require_reader(const QImageReader& reader, const char* format) {
  if (reader.error() == QImageReader::UnsupportedFormatError) {
    throw PictureError(std::string("No reader for the image format \"") + format +
                       "\" is installed");
  }
}

bool fits(const QImage& image) {
  return image.width() <= kImageAreaSize && image.height() <= kImageAreaSize;
}

qint64 area(const QImage& image) {
  return qint64{image.width()} * image.height();
}

bool better_for_area(const QImage& candidate, const QImage& best) {
  if (best.isNull()) return true;
  if (fits(candidate) != fits(best)) return fits(candidate);
  return fits(candidate) ? area(candidate) > area(best) : area(candidate) < area(best);
}

}  // namespace

QImage load_icon_file(const QString& name) {
  QByteArray bytes = read_picture_file(name);
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "ico");
  const int count = reader.imageCount();
  require_reader(reader, "ico");
  QImage best;
  for (int i = 0; i < count; ++i) {
    QImage image;
    if (!reader.jumpToImage(i) || (image = reader.read()).isNull()) {
      throw PictureError("Icon image is not valid");
    }
    if (better_for_area(image, best)) best = std::move(image);
  }
  if (best.isNull()) throw PictureError("Icon image is not valid");
  return best;
}

QImage load_bitmap_file(const QString& name) {
  QByteArray bytes = read_picture_file(name);
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "bmp");
  QImage image = reader.read();
  require_reader(reader, "bmp");
  if (image.isNull()) throw PictureError("Bitmap image is not valid");
  return image;
}

QImage transparent_where_bottom_left(const QImage& picture) {
  QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  if (image.isNull()) return image;
  const QRgb key = image.pixel(0, image.height() - 1);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (line[x] == key) line[x] = qRgba(0, 0, 0, 0);
    }
  }
  return image;
}

}  // namespace kelvra::window
