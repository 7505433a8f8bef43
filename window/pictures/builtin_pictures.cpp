/*
 * Loads the window's pictures from the resources under :/kelvra. The two pixmap functions decode
 * through read_resource, which throws rather than return a null image, while the icon goes to
 * QIcon by path. QPixmap and QIcon need a running QGuiApplication, so none of these can serve
 * static initialisers.
 */
#include "window/pictures/builtin_pictures.hpp"

#include <QImageReader>
#include <stdexcept>

namespace kelvra::window {
namespace {

// The pictures are compiled in, so a failure here is a broken build, not an operator's problem.
[[noreturn]] void missing(const QString& path) {
  throw std::runtime_error("built-in picture missing: " + path.toStdString());
}

QImage read_resource(const QString& path) {
  QImage picture = QImageReader(path).read();
  if (picture.isNull()) missing(path);
  return picture;
}

QImage read_resource(const QString& path, QSize wanted) {
  QImageReader reader(path);
  // An icon file holds several images. Each is selected in turn and its size compared before
  // decoding, and a match that fails to decode does not end the search.
  for (int image = 0; image < reader.imageCount() && reader.jumpToImage(image); ++image) {
    if (reader.size() == wanted) {
      QImage picture = reader.read();
      if (!picture.isNull()) return picture;
    }
  }
  missing(path);
}

}  // namespace

QPixmap output_picture() {
  return QPixmap::fromImage(read_resource(":/kelvra/output.bmp"));
}

QPixmap input_picture() {
  return QPixmap::fromImage(read_resource(":/kelvra/input.ico", QSize(32, 32)));
}

QIcon application_icon() {
  return QIcon(":/kelvra/application.ico");
}

}  // namespace kelvra::window
