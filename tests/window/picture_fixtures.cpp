/*
 * Builds icon and bitmap files as bytes in memory, writes them to disk, and helps tests control
 * how they are read back. Icon bytes are put together by hand, little-endian: each picture becomes
 * a bitmap entry, and the directory in front is computed from the entries' sizes. Bitmap bytes
 * come from Qt's own BMP writer. The class at the end switches the calling thread's file-system
 * user id, so it must be destroyed on the thread that made it.
 */
#include "tests/window/picture_fixtures.hpp"

#include <sys/fsuid.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QtEndian>
#include <chrono>
#include <thread>

namespace kelvra::window::testing {

namespace {

void put16(QByteArray& bytes, quint16 value) {
  char le[2];
  qToLittleEndian(value, le);
  bytes.append(le, 2);
}

void put32(QByteArray& bytes, quint32 value) {
  char le[4];
  qToLittleEndian(value, le);
  bytes.append(le, 4);
}

// An icon's bitmap entry: the header with twice the height (colour and mask), the colour rows
// bottom-up as BGRA, then an all-opaque mask whose rows are padded to 32 bits.
QByteArray icon_entry(const QImage& picture) {
  const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  // One bit per pixel, rounded up to whole 32-bit words: width 16 gives 4 bytes, width 33 gives 8.
  const int mask_row = ((image.width() + 31) / 32) * 4;
  QByteArray bytes;
  put32(bytes, 40);
  put32(bytes, static_cast<quint32>(image.width()));
  put32(bytes, static_cast<quint32>(image.height() * 2));
  put16(bytes, 1);
  put16(bytes, 32);
  put32(bytes, 0);
  // For 16 x 16 this is 1024 colour bytes plus 64 mask bytes, 1088; the 40-byte header is not
  // counted.
  put32(bytes,
        static_cast<quint32>(image.width() * image.height() * 4 + mask_row * image.height()));
  for (int i = 0; i < 4; ++i) put32(bytes, 0);
  for (int y = image.height() - 1; y >= 0; --y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      bytes.append(static_cast<char>(qBlue(pixel)));
      bytes.append(static_cast<char>(qGreen(pixel)));
      bytes.append(static_cast<char>(qRed(pixel)));
      bytes.append(static_cast<char>(qAlpha(pixel)));
    }
  }
  bytes.append(QByteArray(mask_row * image.height(), '\0'));
  return bytes;
}

}  // namespace

QByteArray ico_file(const std::vector<QImage>& images) {
  QByteArray bytes;
  put16(bytes, 0);
  put16(bytes, 1);
  put16(bytes, static_cast<quint16>(images.size()));
  std::vector<QByteArray> entries;
  for (const QImage& image : images) entries.push_back(icon_entry(image));
  // Offsets count from the start of the file: with two 16 x 16 images the first entry lies at 6 +
  // 32 = 38, the second at 38 + 1128 = 1166. The entries must therefore be appended in this same
  // order.
  quint32 offset = static_cast<quint32>(6 + 16 * images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    // A side of 256 does not fit in the byte and becomes 0, which the icon format reads as 256.
    bytes.append(static_cast<char>(images[i].width() % 256));
    bytes.append(static_cast<char>(images[i].height() % 256));
    bytes.append('\0');
    bytes.append('\0');
    put16(bytes, 1);
    put16(bytes, 32);
    put32(bytes, static_cast<quint32>(entries[i].size()));
    put32(bytes, offset);
    offset += static_cast<quint32>(entries[i].size());
  }
  for (const QByteArray& entry : entries) bytes.append(entry);
  return bytes;
}

QByteArray bmp_file(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.convertToFormat(QImage::Format_RGB32).save(&buffer, "BMP");
  return bytes;
}

QImage solid_picture(QSize size, const QColor& fill, const QColor& bottom_left) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(fill);
  image.setPixelColor(0, size.height() - 1, bottom_left);
  return image;
}

QColor middle_colour(const QImage& picture) {
  return picture.pixelColor(picture.width() / 2, picture.height() / 2);
}

bool write_file(const QString& name, const QByteArray& bytes) {
  QFile file(name);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

void wait_until_files_settled() {
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
}

// Root's file rights go with its file-system user id, and only for this thread.
WithoutRootRights::WithoutRootRights() {
  constexpr uid_t kNobody = 65534;
  // setfsuid returns the id it replaces, 0 for root; without a switch previous_ stays -1 and the
  // destructor restores nothing.
  if (::geteuid() == 0) previous_ = ::setfsuid(kNobody);
}

WithoutRootRights::~WithoutRootRights() {
  if (previous_ >= 0) ::setfsuid(static_cast<uid_t>(previous_));
}

}  // namespace kelvra::window::testing
