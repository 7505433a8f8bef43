#include "window/pictures/builtin_pictures.hpp"

#include <QPainter>

namespace kelvra::window {

QPixmap output_picture() {
  QPixmap pixmap(16, 16);
  pixmap.fill(QColor(255, 0, 255));
  QPainter painter(&pixmap);
  painter.setBrush(QColor(255, 53, 0));
  painter.drawEllipse(0, 0, 15, 15);
  return pixmap;
}

QPixmap input_picture() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setBrush(QColor(240, 70, 20));
  painter.drawRoundedRect(2, 2, 28, 28, 6, 6);
  return pixmap;
}

QIcon application_icon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(QColor(40, 90, 200));
  return QIcon(pixmap);
}

}  // namespace kelvra::window
