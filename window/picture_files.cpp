#include "window/picture_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QtEndian>
#include <cerrno>
#include <ctime>
#include <system_error>

#include "posix/file_descriptor.hpp"

namespace kelvra::window {

namespace {

constexpr int kImageAreaSize = 33;

QString system_reason(int error) {
  return QString::fromStdString(std::generic_category().message(error));
}

PictureError file_error(const char* what, const QString& name, const QString& reason) {
  return PictureError(QStringLiteral("%1 \"%2\". %3")
                          .arg(QLatin1String(what), QFileInfo(name).absoluteFilePath(), reason)
                          .toStdString());
}

// A picture file opened for reading, with what fstat said of it when it was opened.
struct OpenedPicture {
  posix::FileDescriptor fd;
  FileKey key;
  timespec changed{};
};

// A FIFO under a picture's name would hold the open until some writer came, and a device such as
// /dev/zero would never end the read: the open does not wait, and only a regular file is read.
// The descriptor is used bare: a reply opens up to four files, and each system call counts.
void open_picture_file(const QString& name, OpenedPicture& opened) {
  opened.fd = posix::FileDescriptor(
      ::open(QFile::encodeName(name).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!opened.fd) throw file_error("Cannot open file", name, system_reason(errno));
  struct stat status {};
  if (::fstat(opened.fd.get(), &status) != 0) {
    throw file_error("Cannot open file", name, system_reason(errno));
  }
  if (S_ISDIR(status.st_mode)) throw file_error("Cannot open file", name, system_reason(EISDIR));
  if (!S_ISREG(status.st_mode)) {
    throw file_error("Cannot open file", name, QStringLiteral("Not a regular file"));
  }
  opened.key = FileKey{
      .device = status.st_dev,
      .inode = status.st_ino,
      .size = status.st_size,
      .modified_s = status.st_mtim.tv_sec,
      .modified_ns = status.st_mtim.tv_nsec,
      .changed_s = status.st_ctim.tv_sec,
      .changed_ns = status.st_ctim.tv_nsec,
  };
  opened.changed = status.st_ctim;
}

// Reads to the end, whatever size fstat said: the file may grow or shrink while it is read.
QByteArray read_all(const posix::FileDescriptor& fd, const QString& name) {
  QByteArray bytes;
  constexpr qsizetype kChunk = 64 * 1024;
  for (;;) {
    const qsizetype had = bytes.size();
    bytes.resize(had + kChunk);
    const ssize_t got = ::read(fd.get(), bytes.data() + had, kChunk);
    if (got < 0 && errno == EINTR) {
      bytes.resize(had);
      continue;
    }
    if (got < 0) throw file_error("Cannot read file", name, system_reason(errno));
    bytes.resize(had + got);
    if (got == 0) return bytes;
  }
}

QByteArray read_picture_file(const QString& name) {
  OpenedPicture opened;
  open_picture_file(name, opened);
  return read_all(opened.fd, name);
}

// Qt's reader fills the rows that a cut-short bitmap lacks with black. Where the header tells how
// many bytes of pixels follow (uncompressed rows at a given offset), a file short of them is not
// a whole picture.
bool holds_every_pixel_row(const QByteArray& bytes) {
  constexpr qsizetype kFileHeader = 14;
  constexpr quint32 kCoreHeader = 12;
  const auto u16 = [&bytes](qsizetype at) { return qFromLittleEndian<quint16>(bytes.data() + at); };
  const auto u32 = [&bytes](qsizetype at) { return qFromLittleEndian<quint32>(bytes.data() + at); };
  if (bytes.size() < kFileHeader + 4 + kCoreHeader) return true;
  const quint32 pixels_at = u32(10);
  const quint32 header = u32(kFileHeader);
  qint64 width = 0;
  qint64 height = 0;
  quint16 bits = 0;
  if (header == kCoreHeader) {
    width = u16(18);
    height = u16(20);
    bits = u16(24);
  } else {
    if (bytes.size() < kFileHeader + 20) return true;
    enum : quint32 { BI_RGB = 0, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6 };
    const quint32 compression = u32(30);
    if (compression != BI_RGB && compression != BI_BITFIELDS && compression != BI_ALPHABITFIELDS) {
      return true;
    }
    width = qFromLittleEndian<qint32>(bytes.data() + 18);
    height = qAbs(qint64{qFromLittleEndian<qint32>(bytes.data() + 22)});
    bits = u16(28);
  }
  if (pixels_at == 0) return true;
  const qint64 row = (width * bits + 31) / 32 * 4;
  return bytes.size() >= qint64{pixels_at} + row * height;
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

QImage decode_icon(QByteArray& bytes) {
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

QImage decode_bitmap(QByteArray& bytes) {
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "bmp");
  QImage image = reader.read();
  require_reader(reader, "bmp");
  if (image.isNull() || !holds_every_pixel_row(bytes)) {
    throw PictureError("Bitmap image is not valid");
  }
  return image;
}

// File times are taken from a clock that moves in steps (a kernel tick on Linux, whole seconds or
// two on some file systems), so a file written again within the step of its last change keeps
// its times, and with the same size its key. A key is only relied on once the file's last change
// lies further back than any such step; until then the file is decoded at every load.
constexpr std::int64_t kTimeStepNs = 2'000'000'000;

std::int64_t nanoseconds(const timespec& time) {
  return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

bool settled_before(const timespec& changed, const timespec& now) {
  return nanoseconds(changed) < nanoseconds(now) - kTimeStepNs;
}

}  // namespace

QImage load_icon_file(const QString& name) {
  QByteArray bytes = read_picture_file(name);
  return decode_icon(bytes);
}

QImage load_bitmap_file(const QString& name) {
  QByteArray bytes = read_picture_file(name);
  return decode_bitmap(bytes);
}

QImage PictureFiles::icon(const QString& name) {
  return load(name, Kind::Icon);
}

QImage PictureFiles::bitmap(const QString& name) {
  return load(name, Kind::Bitmap);
}

void PictureFiles::begin_reply() {
  in_reply_ = true;
  this_reply_.clear();
}

QImage PictureFiles::load(const QString& name, Kind kind) {
  const auto entry = std::pair{kind, name};
  if (!in_reply_) return open_and_decode(entry);
  for (const Seen& seen : this_reply_) {
    if (seen.entry != entry) continue;
    if (!seen.failure.empty()) throw PictureError(seen.failure);
    return seen.picture;
  }
  try {
    QImage picture = open_and_decode(entry);
    this_reply_.push_back({entry, picture, {}});
    return picture;
  } catch (const PictureError& error) {
    this_reply_.push_back({entry, {}, error.what()});
    throw;
  }
}

QImage PictureFiles::open_and_decode(const std::pair<Kind, QString>& entry) {
  const auto& [kind, name] = entry;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  OpenedPicture opened;
  ++opens_;
  try {
    open_picture_file(name, opened);
  } catch (const PictureError&) {
    kept_.erase(entry);
    throw;
  }
  if (const auto kept = kept_.find(entry); kept != kept_.end() && kept->second.key == opened.key) {
    return kept->second.picture;
  }
  kept_.erase(entry);
  QByteArray bytes = read_all(opened.fd, name);
  ++decodes_;
  QImage picture = kind == Kind::Icon ? decode_icon(bytes) : decode_bitmap(bytes);
  if (settled_before(opened.changed, now)) kept_[entry] = Kept{opened.key, picture};
  return picture;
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
